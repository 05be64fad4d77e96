// The tool dialogs' frame: at most 42rem wide and 85 % of the window high,
// the body scrolling between header and footer.
export const toolDialogClass = "max-h-[85vh] grid-rows-[auto_minmax(0,1fr)_auto] sm:max-w-[42rem]!";
export const toolDialogBodyClass = "flex min-h-0 flex-col gap-3 overflow-auto";
