// The harness folder the user names: the default text, and the folder a
// "Browse" pick stands for.

// The core expands "~".
export const defaultHarnessFolder = "~/velorin-harness";

// A Windows path (a drive letter and ":\", or a leading "\\") takes "\" as
// its separator. Anywhere else "\" is an ordinary character of a name, so
// joining with it would name a folder beside the one picked.
const windowsPath = /^(?:[A-Za-z]:\\|\\\\)/;

// The new harness folder inside the folder picked with "Browse".
export function harnessFolderIn(picked: string): string {
  const separator = windowsPath.test(picked) ? "\\" : "/";
  const base = picked.endsWith(separator) ? picked.slice(0, -1) : picked;
  return `${base}${separator}velorin-harness`;
}
