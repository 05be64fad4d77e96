// Labels from the shared tables in the current language ("MCP" stays as it
// is in every language).
import { categoryLabels, kindGroupLabels, kindLabels } from "../api/labels";
import type { FindingCategory, ItemKind, ProjectKind } from "../api/records";
import { markText, t } from "../i18n/i18n";

export const categoryText = (category: FindingCategory): string =>
  category === "projectMcp" ? categoryLabels.projectMcp : t(categoryLabels[category]);

export const kindGroupText = (kind: ItemKind): string => (kind === "mcp" ? kindGroupLabels.mcp : t(kindGroupLabels[kind]));

export const kindText = (kind: ItemKind): string => t(kindLabels[kind]);

export const projectKindLabels: Record<ProjectKind, string> = {
  repo: markText("Repository"),
  worktree: markText("Worktree"),
  nested: markText("Nested"),
  folder: markText("Folder"),
};
