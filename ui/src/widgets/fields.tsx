import type { ComponentProps, HTMLAttributes, InputHTMLAttributes, LabelHTMLAttributes } from "react";
import { cn } from "./cn";

export function Field({ className, ...props }: HTMLAttributes<HTMLDivElement>) {
  return <div className={cn("flex flex-col gap-1.5", className)} {...props} />;
}

export function Label({ className, ...props }: LabelHTMLAttributes<HTMLLabelElement>) {
  return <label className={cn("text-sm leading-none font-medium select-none", className)} {...props} />;
}

const control =
  "w-full min-w-0 rounded-md border border-input bg-transparent px-2.5 text-sm outline-none placeholder:text-muted-foreground focus-visible:ring-2 focus-visible:ring-ring/50 disabled:cursor-not-allowed disabled:opacity-50 aria-invalid:border-destructive";

export function Input({ className, type = "text", ...props }: InputHTMLAttributes<HTMLInputElement>) {
  return <input type={type} className={cn("h-8", control, className)} {...props} />;
}

// A multi-line text box that grows with its content.
export function Textarea({ className, ...props }: ComponentProps<"textarea">) {
  return <textarea className={cn("field-sizing-content min-h-16 py-2", control, className)} {...props} />;
}
