// The platform's own tool windows, as stand-ins until their screens are built.
export { SettingsWindow } from '../settings-window/SettingsWindow';

export function MiniFloat() {
  return (
    <section className="vq-placeholder" data-placeholder="MiniFloat">
      <h1 className="vq-placeholder__name">MiniFloat</h1>
    </section>
  );
}
