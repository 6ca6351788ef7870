import { base } from './base';

export const CloseIcon = () => (
  <svg {...base}>
    <path d="M18 6 6 18" />
    <path d="m6 6 12 12" />
  </svg>
);

// The symbols of the title bar, the sign-in form, the welcome cards, the settings window and the
// notices. Drawn, not typed: a fresh machine has no emoji font, and a missing glyph shows as a box.
