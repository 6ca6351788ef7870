// Stand-ins for screens and window roots that later work fills in. Each shows its name, so a
// route is visibly right; a window root still runs its window's start-up.
import { useAuthStore } from '../auth/auth-store';
import { usePanelBootstrap, type StartupProfile } from '../router/bootstrap';
import { PanelLoading } from '../router/PanelFrame';
import './placeholder.css';

function SessionLine() {
  const token = useAuthStore((s) => s.token);
  const user = useAuthStore((s) => s.user);
  return <p className="vq-placeholder__session">{token && user ? `ログイン中: ${user.name}` : '未ログイン'}</p>;
}

/** A screen inside the main window. */
export function ScreenPlaceholder({ name }: { name: string }) {
  return (
    <section className="vq-placeholder" data-placeholder={name}>
      <h1 className="vq-placeholder__name">{name}</h1>
      <SessionLine />
    </section>
  );
}

/** A window root: shows its loading state until its start-up has run. */
export function WindowPlaceholder({ name, startup }: { name: string; startup: StartupProfile }) {
  const { ready } = usePanelBootstrap(startup);
  if (!ready) return <PanelLoading />;
  return (
    <section className="vq-placeholder" data-placeholder={name}>
      <h1 className="vq-placeholder__name">{name}</h1>
      {startup.session && <SessionLine />}
    </section>
  );
}
