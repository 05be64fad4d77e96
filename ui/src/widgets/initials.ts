// Up to two letters for a name: the first letters of its first two parts,
// or the first two characters of a one-part name.
export function initials(name: string): string {
  const parts = name.split(/[\s\-_.]+/u).filter((part) => part !== "");
  if (parts.length >= 2) return (firstChar(parts[0]) + firstChar(parts[1])).toUpperCase();
  if (parts.length === 1) {
    const [first, second = ""] = Array.from(parts[0]);
    return first.toUpperCase() + second;
  }
  return "?";
}

const firstChar = (text: string) => Array.from(text)[0] ?? "";
