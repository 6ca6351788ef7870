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
 * What one part costs beyond its base unit: a unit for each further 50 characters of its texts
 * (99 labels of 10,000 characters took one frame of two seconds) and for each two choices past
 * the first four (a select of 20,000 choices over one). A real item stays one unit.
 */
export const CHARS_PER_UNIT = 50;
export const FREE_OPTIONS = 4;
export const OPTIONS_PER_UNIT = 2;
