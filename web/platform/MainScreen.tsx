import { useEffect, useState } from 'react';
import { errorText, getAppVersion } from './shell';

/** The main window's first screen: the mark, the name and the running version. */
export function MainScreen() {
  const [version, setVersion] = useState<string | null>(null);

  useEffect(() => {
    let live = true;
    getAppVersion().then(
      (v) => {
        if (live) setVersion(v);
      },
      (e: unknown) => console.warn('[platform] app version unavailable:', errorText(e)),
    );
    return () => {
      live = false;
    };
  }, []);

  return (
    <main className="vq-main">
      <img className="vq-main__logo" src="/velquist-logo.png" alt="" width={72} height={72} />
      <h1 className="vq-main__name">Velquist</h1>
      {version !== null && <p className="vq-main__version">バージョン {version}</p>}
    </main>
  );
}
