// A search box with a magnifier; a press on the magnifier focuses the box.
import { Search } from "lucide-react";
import { useRef } from "react";
import { Input } from "../widgets/fields";

export function SearchField({
  value,
  onChange,
  placeholder,
  label,
}: {
  value: string;
  onChange: (value: string) => void;
  placeholder: string;
  label: string;
}) {
  const box = useRef<HTMLDivElement>(null);
  return (
    <div ref={box} className="relative w-full sm:w-72">
      <span
        aria-hidden="true"
        onMouseDown={(event) => {
          event.preventDefault();
          box.current?.querySelector("input")?.focus();
        }}
        className="absolute inset-y-0 left-0 flex w-8 cursor-text items-center justify-center text-muted-foreground"
      >
        <Search className="size-4" />
      </span>
      <Input
        type="search"
        value={value}
        placeholder={placeholder}
        aria-label={label}
        onChange={(event) => onChange(event.target.value)}
        className="pl-8"
      />
    </div>
  );
}
