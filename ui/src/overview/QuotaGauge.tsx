// A ring gauge: the outer ring is the quota left, the optional inner ring
// the part of the window's time still to run.
import type { ReactNode } from "react";
import { useT } from "../i18n/i18n";
import { TooltipLabel } from "../widgets/TooltipLabel";
import { gaugeToneColours, roundHalfUp, type GaugeTone } from "./quotaLabels";

const clampPercent = (percent: number) => Math.min(100, Math.max(0, percent));

// An arc of `percent` on a circle of `radius`, drawn from the top clockwise
// (the circle is turned a quarter back).
function Arc({
  radius,
  percent,
  colour,
  width,
  centre,
}: {
  radius: number;
  percent: number;
  colour: string;
  width: number;
  centre: number;
}) {
  const circumference = 2 * Math.PI * radius;
  return (
    <circle
      cx={centre}
      cy={centre}
      r={radius}
      fill="none"
      stroke={colour}
      strokeWidth={width}
      strokeLinecap="round"
      strokeDasharray={`${(circumference * clampPercent(percent)) / 100} ${circumference}`}
      transform={`rotate(-90 ${centre} ${centre})`}
    />
  );
}

export interface QuotaGaugeProps {
  remaining: number;
  timeLeft?: number | null;
  colour: string;
  tone: GaugeTone | null;
  size?: number;
  children?: ReactNode;
}

export function QuotaGauge({ remaining, timeLeft = null, colour, tone, size = 168, children }: QuotaGaugeProps) {
  const t = useT();
  const stroke = size * 0.085;
  const outer = (size - stroke) / 2;
  const inner = outer - stroke * 1.15;
  const centre = size / 2;
  const track = "color-mix(in oklab, var(--foreground) 10%, transparent)";
  const gauge = (
    <div className="relative shrink-0" style={{ width: size, height: size }} data-gauge="">
      <svg width={size} height={size} viewBox={`0 0 ${size} ${size}`} aria-hidden="true" className="absolute inset-0">
        <circle cx={centre} cy={centre} r={outer} fill="none" stroke={track} strokeWidth={stroke} />
        {remaining > 0 && (
          <Arc radius={outer} percent={remaining} colour={tone ? gaugeToneColours[tone] : colour} width={stroke} centre={centre} />
        )}
        {timeLeft !== null && (
          <>
            <circle cx={centre} cy={centre} r={inner} fill="none" stroke={track} strokeWidth={2} />
            <Arc radius={inner} percent={timeLeft} colour="var(--muted-foreground)" width={2} centre={centre} />
          </>
        )}
      </svg>
      <div className="absolute inset-0 flex flex-col items-center justify-center">{children}</div>
    </div>
  );
  if (timeLeft === null) return gauge;
  return (
    <TooltipLabel
      text={t("Outer ring: quota left. Inner ring: {{percent}}% of the window left until the reset.", {
        percent: roundHalfUp(timeLeft),
      })}
    >
      {gauge}
    </TooltipLabel>
  );
}
