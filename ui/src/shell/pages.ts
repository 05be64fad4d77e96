// The page modules and overlays, loaded when they are first shown: the first
// frame needs only the shell, and the terminal and chart code, the setup
// wizard and the update dialog stay out of its way.
import { lazy } from "react";

export const OverviewPage = lazy(() => import("../overview/OverviewPage").then((m) => ({ default: m.OverviewPage })));
export const SessionsPage = lazy(() => import("../sessions/SessionsPage").then((m) => ({ default: m.SessionsPage })));
export const AgentsPage = lazy(() => import("../agents/AgentsPage").then((m) => ({ default: m.AgentsPage })));
export const HarnessPage = lazy(() => import("../harness/HarnessPage").then((m) => ({ default: m.HarnessPage })));
export const ProjectsPage = lazy(() => import("../harness/ProjectsPage").then((m) => ({ default: m.ProjectsPage })));
export const ForeignPage = lazy(() => import("../harness/ForeignPage").then((m) => ({ default: m.ForeignPage })));
export const ReviewPage = lazy(() => import("../harness/ReviewPage").then((m) => ({ default: m.ReviewPage })));
export const SettingsPage = lazy(() => import("../settings/SettingsPage").then((m) => ({ default: m.SettingsPage })));
export const ProjectSheet = lazy(() => import("../harness/ProjectSheet").then((m) => ({ default: m.ProjectSheet })));
export const DetailsSheet = lazy(() => import("../harness/DetailsSheet").then((m) => ({ default: m.DetailsSheet })));
export const SetupGate = lazy(() => import("../setup/SetupGate").then((m) => ({ default: m.SetupGate })));
export const TurnOnDialog = lazy(() => import("../setup/TurnOnDialog").then((m) => ({ default: m.TurnOnDialog })));
export const AppUpdateDialog = lazy(() => import("../settings/AppUpdateDialog").then((m) => ({ default: m.AppUpdateDialog })));
