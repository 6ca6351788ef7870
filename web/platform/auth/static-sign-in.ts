// index.html draws the sign-in form before the bundle runs when the first screen will be that
// form, and holds a submit made there until React has taken the form over.

interface StaticSignInHold {
  /** Stops holding submits; whether one was made meanwhile. */
  release(): boolean;
}

declare global {
  interface Window {
    __VQ_STATIC_SIGN_IN__?: StaticSignInHold;
  }
}

/** Whether the page drew the sign-in form before React (then React takes its nodes over). */
export const staticSignInDrawn = (): boolean => window.__VQ_STATIC_SIGN_IN__ !== undefined;

/** Ends the page's hold, once: null when it held nothing, else whether the doctor submitted. */
export function releaseStaticSignIn(): { submitted: boolean } | null {
  const hold = window.__VQ_STATIC_SIGN_IN__;
  if (!hold) return null;
  delete window.__VQ_STATIC_SIGN_IN__;
  return { submitted: hold.release() };
}
