import { render, screen } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { MainScreen } from './MainScreen';
import { createFakeDesktop, setShellImplementation } from './shell';

describe('MainScreen', () => {
  it('shows the name at once and the version once the desktop answers', async () => {
    const desktop = createFakeDesktop({ windows: ['main'], version: '3.1.4' });
    setShellImplementation(desktop.window('main'));

    render(<MainScreen />);
    expect(screen.getByRole('heading', { name: 'Velquist' })).toBeInTheDocument();
    expect(screen.queryByText(/バージョン/)).not.toBeInTheDocument();

    expect(await screen.findByText('バージョン 3.1.4')).toBeInTheDocument();
    expect(desktop.callsTo('get_app_version')).toHaveLength(1);
  });

  it('leaves the version out when the command fails', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const desktop = createFakeDesktop({ windows: ['main'] });
    desktop.handle('get_app_version', () => {
      throw 'not ready';
    });
    setShellImplementation(desktop.window('main'));

    render(<MainScreen />);
    await vi.waitFor(() => expect(warn).toHaveBeenCalled());
    expect(screen.queryByText(/バージョン/)).not.toBeInTheDocument();
    expect(screen.getByRole('heading', { name: 'Velquist' })).toBeInTheDocument();
  });
});
