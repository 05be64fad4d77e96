import { revealPath } from "../api/reveal";
import { useT } from "../i18n/i18n";
import { Button } from "../widgets/Button";
import { showPreview } from "../stores/nav";

// The log of a run: opened in the file viewer (the dialog closes, so the
// viewer is not hidden behind it) or shown in the file manager.
export function LogButtons({ path, onOpen }: { path: string; onOpen: () => void }) {
  const t = useT();
  return (
    <div className="flex items-center gap-2">
      <Button
        variant="outline"
        size="xs"
        onClick={() => {
          showPreview(path);
          onOpen();
        }}
      >
        {t("Open log")}
      </Button>
      <Button variant="ghost" size="xs" onClick={() => void revealPath(path)}>
        {t("Reveal")}
      </Button>
    </div>
  );
}
