// A window's period as a strip: how much of it has passed, when the limit
// is projected to run out, and its reset at the right end.
import { useT } from "../i18n/i18n";
import type { Projection, ProjectionRange, Runway } from "./forecast";

export function WindowTimeline({
  runway,
  likely,
  range,
  now,
}: {
  runway: Runway;
  likely: Projection | null;
  range: ProjectionRange | null;
  now: number;
}) {
  const t = useT();
  const span = runway.reset - runway.start;
  const pos = (time: number) => Math.min(100, Math.max(0, ((time - runway.start) / span) * 100));
  const nowAt = pos(now);
  const bandEnd = range?.slow.emptyAt ?? runway.reset;
  return (
    <div className="relative h-9 w-full" aria-hidden="true" data-timeline="">
      <span
        className="absolute top-0 -translate-x-1/2 text-[10px] leading-none text-muted-foreground"
        style={{ left: `${Math.min(94, Math.max(6, nowAt))}%` }}
      >
        {t("now")}
      </span>
      <div className="absolute inset-x-0 top-[22px] h-1 -translate-y-1/2 rounded-full bg-foreground/15">
        <div className="h-full rounded-full bg-foreground" style={{ width: `${nowAt}%` }} />
      </div>
      {range?.fast.emptyAt != null && (
        <div
          className="absolute top-[22px] h-3 -translate-y-1/2 bg-critical/35"
          style={{ left: `${pos(range.fast.emptyAt)}%`, width: `${Math.max(0, pos(bandEnd) - pos(range.fast.emptyAt))}%` }}
        />
      )}
      {likely?.emptyAt != null && (
        <div
          className="absolute top-[22px] h-4 w-0.5 -translate-x-1/2 -translate-y-1/2 bg-critical"
          style={{ left: `${pos(likely.emptyAt)}%` }}
        />
      )}
      <div className="absolute top-[22px] right-0 h-5 w-0.5 -translate-y-1/2 bg-foreground" />
    </div>
  );
}
