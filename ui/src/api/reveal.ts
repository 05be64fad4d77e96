// Shows a file or folder in the file manager; a failure becomes a toast.
import { toast } from "sonner";
import { t } from "../i18n/i18n";
import { api } from "./api";
import { errorText } from "./errors";

export async function revealPath(path: string): Promise<void> {
  try {
    await api.reveal(path);
  } catch (error) {
    toast.error(t("Could not reveal the path"), { description: errorText(error) });
  }
}
