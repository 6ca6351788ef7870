import { Suspense, useEffect, useRef, useState } from 'react';
import { useAppStore } from '../../app-store/app-store';
import { restoreSessionFromDisk } from '../../auth/auth-api';
import { tokenStoredAtStart } from '../../auth/auth-file';
import { tellTokenLeftBehind, useAuthStore } from '../../auth/auth-store';
import { LoginScreen } from '../../auth/LoginScreen';
import { useTokenRefresh } from '../../auth/token-refresh';
import { useShellEvent } from '../../shell/use-shell-event';
import { SETTINGS_UPDATED_EVENT, useSettingsStore, type Settings } from '../../settings/settings-store';
import { HotkeyFailureNotice } from '../../hotkeys/HotkeyFailureNotice';
import { useHotkeyFailureEvents } from '../../hotkeys/registration-failures';
import { invoke } from '../../shell';
import { applyTheme } from '../../theme/theme';
import { TitleBar } from '../../title-bar/TitleBar';
import { WarningIcon } from '../../ui/icons';
import { useUpdater } from '../../updater/use-updater';
import { openPanelWindow } from '../../window-frame/init-data';
import { lazyRoot } from '../../window-frame/lazy-root';
import { useOnlineStatus } from '../../window-frame/online';
import './main-app.css';

export const AUTH_LOGOUT_EVENT = 'auth-logout';
export const OPEN_BOILERPLATE_HOTKEY_EVENT = 'open-boilerplate-hotkey';

/**
 * The shell registers the default keys at start; the stored keys replace them as one set, so
 * keys that trade places (or take each other's old key) all arrive. An empty key keeps the
 * shell's; each key it cannot have comes back as `hotkey-registration-failed`.
 */
function syncHotkeys(settings: Settings) {
  const { hotkey, boilerplateHotkey, pttHotkey } = settings;
  invoke('apply_hotkeys', { hotkey, boilerplateHotkey, pttHotkey }).catch(() => {});
}

// The screens after sign-in are not needed to show the sign-in screen: they load when first
// shown, or while the sign-in screen waits for the doctor. So does the rest of the authoring
// code (the end of a doctor's session among it), which nothing before sign-in uses.
type Authoring = typeof import('../../../authoring');
let authoring: Authoring | null = null;
const loadAuthoring = () => import('../../../authoring').then((m) => (authoring = m));

// The update notice has nothing to show before a check begins: its code loads then.
const UpdateToast = lazyRoot(() => import('../../updater/UpdateToast').then((m) => m.UpdateToast));

const WelcomeScreen = lazyRoot(() => import('../welcome/WelcomeScreen').then((m) => m.WelcomeScreen));
const ChatScreen = lazyRoot(() => loadAuthoring().then((m) => m.ChatScreen));
const EditorScreen = lazyRoot(() => loadAuthoring().then((m) => m.EditorScreen));

/** Loads the code of the screens after sign-in; a failure is met again when one is shown. */
export function preloadWorkScreens(): Promise<unknown> {
  return Promise.all([WelcomeScreen.preload(), ChatScreen.preload(), EditorScreen.preload()]).catch(() => {});
}

/** While the settings load and the stored session is checked (at most its time-out). */
function StartupLoading() {
  return (
    <div className="vq-app__loading" aria-busy="true">
      <span className="vq-loading-ring" role="status" aria-label="読み込み中" />
    </div>
  );
}

/** The main window: session restore and refresh, theme, hotkeys and the choice of screen. */
export function MainApp() {
  // The settings and whether a session is stored come with the page when the shell hands them
  // over: then the sign-in screen shows in the first frame, with no store round trip. Taken
  // before the store is first read, so that this first render already sees them (taken after,
  // React would find the store changed at the commit and render everything a second time).
  const [fromStart] = useState(() => ({
    settings: useSettingsStore.getState().takeFromStart(),
    tokenStored: tokenStoredAtStart(),
  }));
  const loaded = useSettingsStore((s) => s.loaded);
  const autoLogin = useSettingsStore((s) => s.settings.autoLogin);
  const theme = useSettingsStore((s) => s.settings.theme);
  const accentColor = useSettingsStore((s) => s.settings.accentColor);
  const hasSeenWelcome = useSettingsStore((s) => s.settings.hasSeenWelcome);
  const workMode = useSettingsStore((s) => s.settings.workMode);
  const autoUpdate = useSettingsStore((s) => s.settings.autoUpdate);
  const token = useAuthStore((s) => s.token);
  const screen = useAppStore((s) => s.screen);
  const online = useOnlineStatus();
  const [restoreDone, setRestoreDone] = useState(
    () => fromStart.settings && (fromStart.tokenStored === false || !useSettingsStore.getState().settings.autoLogin),
  );
  const hotkeysSynced = useRef(false);

  useEffect(() => {
    if (!fromStart.settings) void useSettingsStore.getState().load();
  }, [fromStart]);

  useShellEvent(SETTINGS_UPDATED_EVENT, () => {
    useSettingsStore
      .getState()
      .load()
      .catch(() => {});
  });

  // Nothing of the signed-out doctor stays for the next one: the chat, the report data and the
  // windows that hold the session go before the sign-in screen shows.
  useShellEvent(AUTH_LOGOUT_EVENT, () => {
    const signOut = (code: Authoring | null) => {
      if (code) void code.endDoctorSession();
      void useAuthStore
        .getState()
        .clearAuth()
        .then((gone) => (gone ? undefined : tellTokenLeftBehind()));
      useAppStore.getState().goTo('login');
    };
    // A signed-in doctor's work screen has loaded the code already; else it is loaded first
    // (and without it there is no session of its own to end).
    if (authoring) signOut(authoring);
    else void loadAuthoring().then(signOut, () => signOut(null));
  });

  useHotkeyFailureEvents();

  useShellEvent(OPEN_BOILERPLATE_HOTKEY_EVENT, () => {
    if (useAuthStore.getState().token) void openPanelWindow('open_boilerplate_panel');
  });

  // The stored session is tried only while none is held, and its answer is dropped when the
  // doctor has signed in meanwhile: the fresh sign-in wins over an older stored token.
  useEffect(() => {
    if (!loaded) return;
    let cancelled = false;
    void (async () => {
      if (autoLogin && !useAuthStore.getState().token && fromStart.tokenStored !== false) {
        const restored = await restoreSessionFromDisk();
        if (cancelled) return;
        if (restored && !useAuthStore.getState().token) useAuthStore.getState().setAuth(restored.token, restored.user);
      }
      if (!cancelled) setRestoreDone(true);
    })();
    return () => {
      cancelled = true;
    };
  }, [loaded, autoLogin, fromStart]);

  useTokenRefresh();
  const updater = useUpdater(autoUpdate);
  // Once shown, the notice stays mounted: it fades out by itself when the doctor dismisses it.
  const [updateShown, setUpdateShown] = useState(false);
  if (updater.status !== 'idle' && !updateShown) setUpdateShown(true);

  useEffect(() => {
    if (loaded) applyTheme(theme, accentColor);
  }, [loaded, theme, accentColor]);

  useEffect(() => {
    if (!loaded || hotkeysSynced.current) return;
    hotkeysSynced.current = true;
    syncHotkeys(useSettingsStore.getState().settings);
  }, [loaded]);

  // A held token is followed at once, also while the stored-session check still runs: a doctor
  // who signs in by hand must not wait for it.
  useEffect(() => {
    if (!loaded) return;
    const { goTo } = useAppStore.getState();
    if (!token) {
      if (screen !== 'login') goTo('login');
    } else if (screen === 'login') {
      goTo(hasSeenWelcome ? 'chat' : 'welcome');
    } else if (!hasSeenWelcome && screen !== 'welcome') {
      goTo('welcome');
    }
  }, [loaded, token, screen, hasSeenWelcome]);

  const signInShown = screen === 'login' && loaded && restoreDone;
  useEffect(() => {
    if (!signInShown) return;
    // After the sign-in screen has painted (a timer set in its next frame), so that it is not
    // held up by code it does not show: the effect itself runs before that paint.
    let timer: ReturnType<typeof setTimeout> | undefined;
    const frame = requestAnimationFrame(() => {
      timer = setTimeout(() => void preloadWorkScreens(), 0);
    });
    return () => {
      cancelAnimationFrame(frame);
      clearTimeout(timer);
    };
  }, [signInShown]);

  let content;
  if (screen === 'login') content = signInShown ? <LoginScreen /> : <StartupLoading />;
  else if (screen === 'welcome') content = <WelcomeScreen />;
  else content = workMode === 'editor' ? <EditorScreen /> : <ChatScreen />;

  return (
    <div className="vq-app">
      <TitleBar />
      {!online && (
        <div className="vq-app__offline" role="status">
          <WarningIcon />
          オフライン — ネットワーク接続を確認してください
        </div>
      )}
      <HotkeyFailureNotice />
      {updateShown && (
        <Suspense fallback={null}>
          <UpdateToast
            status={updater.status}
            updateInfo={updater.updateInfo}
            progress={updater.progress}
            error={updater.error}
            onInstall={() => void updater.installUpdate()}
            onDismiss={updater.dismiss}
          />
        </Suspense>
      )}
      <div className="vq-app__content">
        {/* A screen whose code is still loading shows the start-up ring in the same frame. */}
        <Suspense fallback={<StartupLoading />}>{content}</Suspense>
      </div>
    </div>
  );
}
