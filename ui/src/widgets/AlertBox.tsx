// The page's own alert box for fixed warnings: a bordered box with the alert
// role, a title and a description the user can select and copy.
import type { ReactNode } from "react";
import { cn } from "./cn";

export function AlertBox({
  title,
  description,
  variant = "default",
  icon,
}: {
  title: ReactNode;
  description?: ReactNode;
  variant?: "default" | "destructive";
  icon?: ReactNode;
}) {
  return (
    <div
      role="alert"
      className={cn(
        "flex gap-2.5 rounded-lg border px-4 py-3 text-sm [&_svg]:size-4 [&_svg]:shrink-0 [&_svg]:translate-y-0.5",
        variant === "destructive" ? "border-destructive/30 bg-destructive/5 text-destructive" : "bg-card text-card-foreground",
      )}
    >
      {icon}
      <div className="flex min-w-0 flex-col gap-1">
        <div className="font-medium">{title}</div>
        {description && (
          <div className={cn("select-text", variant === "destructive" ? "text-destructive/90" : "text-muted-foreground")}>
            {description}
          </div>
        )}
      </div>
    </div>
  );
}
