// The weekly budgets on one time axis: what was left at each recorded
// reading, the forecast until each reset, the resets and now. Dragging or
// the arrow keys move the view back through the recorded history.
import { type KeyboardEvent, memo, type PointerEvent, useRef, useState } from "react";
import { CartesianGrid, Line, LineChart, ReferenceDot, ReferenceLine, ResponsiveContainer, XAxis, YAxis } from "recharts";
import type { QuotaPoint } from "../api/records";
import { useT } from "../i18n/i18n";
import { Button } from "../widgets/Button";
import { cn } from "../widgets/cn";
import { BrandMark } from "../widgets/marks";
import { EmptyState } from "../widgets/PageFrame";
import { chartDrawing, chartModel, clampOffset, type ChartDrawing } from "./chartModel";
import { forecastStatuses, forecastText, statusOf, type QuotaBudget } from "./forecast";
import { formatResetTime, formatWeekdayDay, providerNames } from "./quotaLabels";

const DAY = 86_400;
const Y_AXIS_WIDTH = 40;
const MARGIN = { top: 4, right: 8, bottom: 0, left: 0 };
const axisTick = { fontFamily: "var(--font-mono)", fontSize: 11, fill: "var(--muted-foreground)" };
const percentTicks = [0, 25, 50, 75, 100];

interface LabelBox {
  x?: number;
  y?: number;
}

// The text beside a vertical line, with a halo in the card's colour.
function lineLabel(text: string, colour: string, side: "left" | "right", row = 0) {
  return function LineLabel({ viewBox }: { viewBox?: LabelBox }) {
    const x = (viewBox?.x ?? 0) + (side === "left" ? -6 : 6);
    const y = (viewBox?.y ?? 0) + 12 + row * 16;
    return (
      <text
        x={x}
        y={y}
        textAnchor={side === "left" ? "end" : "start"}
        fill={colour}
        fontSize={11}
        fontWeight={700}
        stroke="var(--card)"
        strokeWidth={4}
        paintOrder="stroke"
        strokeLinejoin="round"
      >
        {text}
      </text>
    );
  };
}

interface PlotLabels {
  now: string;
  // Each series' reset line, in the order of the drawing's series.
  resets: string[];
  // The day ticks as the axis writes them: they change with the language.
  days: string[];
}

// The chart itself, drawn again only when what it draws changed: a render
// with an equal fingerprint (the drawing and its labels) keeps the last one.
const ProjectionPlot = memo(
  function ProjectionPlot({ drawing, labels }: { drawing: ChartDrawing; labels: PlotLabels; fingerprint: string }) {
    return (
      <ResponsiveContainer width="100%" height="100%">
        {/* The region around it is the chart's one stop for the keyboard and
            reads its keys; the library's own focusable layer would be a second. */}
        <LineChart margin={MARGIN} accessibilityLayer={false}>
          <CartesianGrid vertical={false} stroke="var(--border)" />
          <XAxis
            dataKey="x"
            type="number"
            domain={[drawing.lo, drawing.hi]}
            allowDataOverflow
            ticks={drawing.ticks}
            tickFormatter={formatWeekdayDay}
            tickLine={false}
            axisLine={false}
            tick={axisTick}
          />
          <YAxis
            type="number"
            domain={[0, 100]}
            ticks={percentTicks}
            tickFormatter={(value: number) => `${value}%`}
            width={Y_AXIS_WIDTH}
            tickLine={false}
            axisLine={false}
            tick={axisTick}
            allowDataOverflow
          />
          <ReferenceLine
            x={drawing.now}
            stroke="var(--foreground)"
            strokeOpacity={0.5}
            strokeDasharray="3 5"
            label={lineLabel(labels.now, "var(--muted-foreground)", "right")}
          />
          {drawing.series.map((series, index) => (
            <ReferenceLine
              key={`reset-${series.id}`}
              x={series.reset}
              stroke={series.colour}
              strokeWidth={1.5}
              strokeDasharray="4 3"
              label={lineLabel(labels.resets[index], series.colour, "left", index)}
            />
          ))}
          {drawing.series.flatMap((series) => [
            ...(series.forecast
              ? [
                  <Line
                    key={`forecast-${series.id}`}
                    data={series.forecast}
                    dataKey="y"
                    type="linear"
                    stroke={series.colour}
                    strokeWidth={2}
                    strokeDasharray="6 4"
                    dot={false}
                    activeDot={false}
                    isAnimationActive={false}
                  />,
                ]
              : []),
            ...series.segments.map((segment, index) => (
              <Line
                key={`measured-${series.id}-${index}`}
                data={segment}
                dataKey="y"
                type="linear"
                stroke={series.colour}
                strokeWidth={2.5}
                strokeLinejoin="round"
                dot={segment.length === 1 ? { r: 2.5, fill: series.colour, stroke: series.colour } : false}
                activeDot={false}
                isAnimationActive={false}
              />
            )),
            ...(series.emptyAt !== null
              ? [
                  <ReferenceDot
                    key={`empty-${series.id}`}
                    x={series.emptyAt}
                    y={0}
                    r={4}
                    fill="var(--critical)"
                    stroke="var(--card)"
                    strokeWidth={2}
                  />,
                ]
              : []),
          ])}
        </LineChart>
      </ResponsiveContainer>
    );
  },
  (before, after) => before.fingerprint === after.fingerprint,
);

interface Drag {
  pointer: number;
  startX: number;
  offset: number;
  secondsPerPixel: number;
}

export function WeeklyProjectionChart({
  budgets,
  history,
  now,
}: {
  budgets: QuotaBudget[];
  history: QuotaPoint[];
  now: number;
}) {
  const t = useT();
  const model = chartModel(budgets, history, now);
  const [storedOffset, setStoredOffset] = useState(0);
  const offset = clampOffset(storedOffset, model.earliestOffset);
  const drag = useRef<Drag | null>(null);
  const [dragging, setDragging] = useState(false);
  const lo = model.from + offset;
  const hi = model.to + offset;
  const drawing = chartDrawing(model, lo, hi, now);
  const labels: PlotLabels = {
    now: t("Now"),
    resets: model.series.map((series) =>
      t("{{name}} resets {{when}}", { name: providerNames[series.provider], when: formatResetTime(series.reset) }),
    ),
    days: drawing.ticks.map(formatWeekdayDay),
  };

  const moveTo = (next: number) => setStoredOffset(clampOffset(next, model.earliestOffset));

  const onPointerDown = (event: PointerEvent<HTMLDivElement>) => {
    if (!event.isPrimary || event.button !== 0) return;
    const box = event.currentTarget.getBoundingClientRect();
    const plotWidth = box.width - Y_AXIS_WIDTH - MARGIN.right;
    const x = event.clientX - box.left;
    if (plotWidth <= 0 || x < Y_AXIS_WIDTH || x > box.width - MARGIN.right) return;
    event.currentTarget.setPointerCapture(event.pointerId);
    drag.current = { pointer: event.pointerId, startX: event.clientX, offset, secondsPerPixel: (hi - lo) / plotWidth };
    setDragging(true);
  };
  const onPointerMove = (event: PointerEvent<HTMLDivElement>) => {
    const held = drag.current;
    if (!held || held.pointer !== event.pointerId) return;
    moveTo(held.offset - (event.clientX - held.startX) * held.secondsPerPixel);
  };
  const endDrag = () => {
    drag.current = null;
    setDragging(false);
  };
  const onKeyDown = (event: KeyboardEvent<HTMLDivElement>) => {
    if (event.key === "Home") moveTo(0);
    else if (event.key === "ArrowLeft") moveTo(offset - DAY);
    else if (event.key === "ArrowRight") moveTo(offset + DAY);
    else return;
    event.preventDefault();
  };

  const summary = model.series
    .map((series) => `${providerNames[series.provider]}: ${forecastText(series.budget, now)}`)
    .join(". ");

  return (
    <section
      className="flex flex-1 flex-col gap-3 rounded-xl border bg-card p-5 text-card-foreground"
      data-weekly-chart=""
    >
      <header className="flex items-start gap-3">
        <div className="min-w-0 flex-1">
          <h2 className="text-[15px] font-semibold">{t("Weekly projection")}</h2>
          <p className="text-[13px] text-muted-foreground">
            {t("Two days of history and the upcoming resets by default. Drag right for earlier recorded use.")}
          </p>
        </div>
        {offset < 0 && (
          <Button variant="outline" size="sm" onClick={() => setStoredOffset(0)}>
            {t("Back to now")}
          </Button>
        )}
      </header>
      {model.series.length === 0 ? (
        <EmptyState title={t("No weekly limit with a known reset to chart yet")} />
      ) : (
        <>
          <div className="flex flex-col gap-1">
            {model.series.map((series) => (
              <div key={series.budget.window.id} className="flex items-center gap-2 text-[13px]">
                <BrandMark host={series.provider} className="size-4" />
                <span className="font-medium">{providerNames[series.provider]}</span>
                <span className={forecastStatuses[statusOf(series.budget)].text}>
                  {forecastText(series.budget, now)}
                </span>
              </div>
            ))}
          </div>
          <div
            role="region"
            aria-roledescription={t("interactive chart")}
            aria-label={t(
              "{{summary}}. Drag to browse history, use the left and right arrow keys, or press Home to return to now.",
              { summary },
            )}
            tabIndex={0}
            className={cn(
              "relative min-h-56 flex-1 touch-pan-y rounded-md outline-none select-none focus-visible:ring-2 focus-visible:ring-ring/50",
              dragging ? "cursor-grabbing" : "cursor-grab",
            )}
            data-chart-offset={offset}
            onPointerDown={onPointerDown}
            onPointerMove={onPointerMove}
            onPointerUp={endDrag}
            onPointerCancel={endDrag}
            onLostPointerCapture={endDrag}
            onKeyDown={onKeyDown}
          >
            <div className="absolute inset-0">
              <ProjectionPlot drawing={drawing} labels={labels} fingerprint={JSON.stringify([drawing, labels])} />
            </div>
          </div>
          <div className="flex flex-wrap items-center gap-x-4 gap-y-1 text-xs text-muted-foreground">
            {model.series.map((series) => (
              <span key={series.budget.window.id} className="inline-flex items-center gap-1.5">
                <svg width="16" height="4" aria-hidden="true">
                  <line x1="0" y1="2" x2="16" y2="2" stroke={series.colour} strokeWidth="2.5" />
                </svg>
                {providerNames[series.provider]}
              </span>
            ))}
            <span className="inline-flex items-center gap-1.5">
              <svg width="16" height="4" aria-hidden="true">
                <line x1="0" y1="2" x2="16" y2="2" stroke="currentColor" strokeWidth="2" strokeDasharray="6 4" />
              </svg>
              {t("Forecast at this window’s pace")}
            </span>
            <span className="inline-flex items-center gap-1.5">
              <svg width="4" height="12" aria-hidden="true">
                <line x1="2" y1="0" x2="2" y2="12" stroke="currentColor" strokeWidth="1.5" strokeDasharray="4 3" />
              </svg>
              {t("Resets to 100 %")}
            </span>
          </div>
        </>
      )}
    </section>
  );
}
