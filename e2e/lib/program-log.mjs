// What the program's log may not hold: a GLib or GTK critical or warning shows a fault (a freed
// widget touched, a wrong call) that the window itself may never show. A test that provokes one
// on purpose names it; any other fails the launch's close().
import fs from 'node:fs';

/** `(velquist:123): Gtk-CRITICAL **: 10:11:12.131: gtk_widget_…` and the like, of any process. */
const GLIB_PROBLEM = /^\([^():\s]+:\d+\): (?:GLib(?:-[\w]+)?|Gtk|Gdk|GdkPixbuf|GIO)-(?:CRITICAL|WARNING) \*\*/;

/**
 * What WebKit itself says on every launch of this machine's libraries, with no fault of ours:
 * its microphone source sets a GstAppSrc property that GStreamer 1.22 (Debian 12) does not have.
 */
const WEBKIT_OWN = [/\(WebKitWebProcess:\d+\): GLib-GObject-WARNING \*\*: .*'GstAppSrc' has no property named 'automatic-eos'/];

/**
 * The GLib and GTK criticals and warnings in `text` that match none of `expected` (nor WebKit's
 * own known lines).
 * @param {string} text @param {RegExp[]} [expected]
 * @returns {string[]}
 */
export function unexpectedGlibProblems(text, expected = []) {
  return text.split('\n').filter((line) => GLIB_PROBLEM.test(line) && ![...WEBKIT_OWN, ...expected].some((re) => re.test(line)));
}

/**
 * Watches one launch's log from its current end: `check()` reads what was added since.
 * @param {string} logPath
 */
export function watchLog(logPath) {
  let from = 0;
  try {
    from = fs.statSync(logPath).size;
  } catch {
    // Not written yet.
  }
  return {
    /** @param {RegExp[]} expected */
    check(expected) {
      let text = '';
      try {
        const fd = fs.openSync(logPath, 'r');
        try {
          const size = fs.fstatSync(fd).size;
          const buf = Buffer.alloc(Math.max(0, size - from));
          fs.readSync(fd, buf, 0, buf.length, from);
          text = buf.toString('utf8');
        } finally {
          fs.closeSync(fd);
        }
      } catch {
        return [];
      }
      return unexpectedGlibProblems(text, expected);
    },
  };
}

/** The error a close() throws for `lines`. @param {string[]} lines @param {string} logPath */
export function logProblemError(lines, logPath) {
  return new Error(
    `the program's log (${logPath}) holds GLib or GTK messages the test did not expect ` +
      `(name them with launch({expectLog}) or app.expectLog() if the test provokes them):\n${lines.join('\n')}`,
  );
}
