import { api } from "../api/api";
import { errorText } from "../api/errors";
import { useT } from "../i18n/i18n";
import { Button } from "../widgets/Button";
import { Field, Input, Label } from "../widgets/fields";
import { harnessFolderIn } from "./harnessFolder";

// The "Harness folder" field with its "Browse" button, which asks the
// desktop's folder chooser; a cancelled pick changes nothing.
export function FolderField({
  id,
  value,
  onChange,
  onError,
  disabled = false,
  required = false,
}: {
  id: string;
  value: string;
  onChange: (value: string) => void;
  onError: (error: string) => void;
  disabled?: boolean;
  required?: boolean;
}) {
  const t = useT();
  const browse = async () => {
    try {
      const picked = await api.pickFolder(t("Choose where to create the harness folder"));
      if (picked !== null) onChange(harnessFolderIn(picked));
    } catch (error) {
      onError(errorText(error));
    }
  };
  return (
    <Field>
      <Label htmlFor={id}>{t("Harness folder")}</Label>
      <div className="flex gap-2">
        <Input
          id={id}
          value={value}
          required={required}
          disabled={disabled}
          spellCheck={false}
          autoComplete="off"
          className="font-mono"
          onChange={(event) => onChange(event.target.value)}
        />
        <Button variant="outline" disabled={disabled} onClick={() => void browse()}>
          {t("Browse")}
        </Button>
      </div>
    </Field>
  );
}
