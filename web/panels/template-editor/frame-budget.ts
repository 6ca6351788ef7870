/**
 * Sections and items drawn in the first frame (a real template is drawn whole at once), and added
 * each frame after it. Only the sections near a pane's view draw their items (`useNearView`), so
 * these bound one section's items drawn in a frame, and how many frames a big template takes.
 * A module of their own, so that the tests of drawing frame by frame can draw a smaller template
 * over as many frames (the tests' document takes seconds for a thousand items).
 */
export const FIRST_FRAME_UNITS = 1000;
export const FRAME_UNITS = 1000;
