import { LoaderCircle } from "lucide-react";
import { useT } from "../i18n/i18n";
import { cn } from "./cn";

export function Spinner({ className }: { className?: string }) {
  const t = useT();
  return <LoaderCircle role="status" aria-label={t("Loading")} className={cn("size-4 animate-spin", className)} />;
}
