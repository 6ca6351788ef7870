/**
 * Sections and items drawn in the first frame (a real template is drawn whole at once), and added
 * each frame after it. Only the sections near a pane's view draw their items (`useNearView`), so
 * these bound one section's items drawn in a frame, and how many frames a big template takes.
 * A module of their own, so that the tests of drawing frame by frame can draw a smaller template
 * over as many frames (the tests' document takes seconds for a thousand items).
 */
export const FIRST_FRAME_UNITS = 1000;
export const FRAME_UNITS = 1000;
/**
 * What one part costs beyond its base unit: a unit for each further 10 characters of its texts
 * past the first 40 (990 labels of 300 characters drew frames of 300 ms, Japanese text costing
 * some 7 µs a character in the two panes), and one for each two choices past the first four (a
 * select of 20,000 choices took more than a second). A real item stays one unit.
 */
export const FREE_CHARS = 40;
export const CHARS_PER_UNIT = 10;
export const FREE_OPTIONS = 4;
export const OPTIONS_PER_UNIT = 2;
/** An item's choice rows drawn in the frame it opens, and added each frame after (a row is a field and three buttons: 200 of them at once took a frame of 600 ms). */
export const OPTION_ROWS_PER_FRAME = 25;
