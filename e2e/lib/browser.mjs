// The test profile's web browser: a default handler for http and https addresses that writes
// what it was given to a file instead of showing it. It is set up the way a desktop sets up
// any default browser (a desktop entry in XDG_DATA_HOME/applications, made the default in
// XDG_CONFIG_HOME/mimeapps.list), so the program's own launch of "the default browser" reaches
// it, and no real browser ever starts from a test.
import fs from 'node:fs';
import path from 'node:path';

export const BROWSER_DESKTOP_ID = 'vq-e2e-browser.desktop';

/**
 * Installs the recording browser into a profile; returns the file it appends each address to,
 * one per line.
 * @param {{root: string, configHome: string, dataHome: string}} profile
 */
export function installRecordingBrowser(profile) {
  const record = path.join(profile.root, 'opened-urls.txt');
  const script = path.join(profile.root, 'vq-e2e-browser');
  // Each argument on its own line; the file is only appended to, so every call stays.
  fs.writeFileSync(script, `#!/bin/sh\nfor a in "$@"; do printf '%s\\n' "$a" >> '${record}'; done\n`, { mode: 0o755 });
  const apps = path.join(profile.dataHome, 'applications');
  fs.mkdirSync(apps, { recursive: true });
  fs.writeFileSync(
    path.join(apps, BROWSER_DESKTOP_ID),
    [
      '[Desktop Entry]',
      'Type=Application',
      'Name=Recording browser (end-to-end tests)',
      `Exec=${script} %u`,
      'MimeType=x-scheme-handler/http;x-scheme-handler/https;',
      'NoDisplay=true',
      '',
    ].join('\n'),
  );
  fs.writeFileSync(
    path.join(profile.configHome, 'mimeapps.list'),
    [
      '[Default Applications]',
      `x-scheme-handler/http=${BROWSER_DESKTOP_ID}`,
      `x-scheme-handler/https=${BROWSER_DESKTOP_ID}`,
      '',
    ].join('\n'),
  );
  return record;
}

/** The addresses recorded so far, oldest first. @param {string} record */
export function recordedUrls(record) {
  try {
    return fs.readFileSync(record, 'utf8').split('\n').filter(Boolean);
  } catch (err) {
    if (err.code === 'ENOENT') return [];
    throw err;
  }
}
