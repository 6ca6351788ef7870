import { defineConfig } from 'vitest/config';
import react from '@vitejs/plugin-react';

// Pages are served from memory at velquist://app/, and the native build embeds whatever is in
// dist/: keep it to one script, one stylesheet and the public files, with no source maps.
export default defineConfig({
  base: '/',
  plugins: [react()],
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    sourcemap: false,
    modulePreload: false,
    // Inline every imported asset so nothing but the two bundles lands in assets/.
    assetsInlineLimit: () => true,
    // One chunk: dynamic imports are inlined, so its stylesheet is the only CSS file too.
    rolldownOptions: {
      output: {
        codeSplitting: false,
      },
    },
  },
  test: {
    environment: 'jsdom',
    setupFiles: ['./test/setup.ts'],
    include: ['**/*.test.{ts,tsx}'],
    exclude: ['node_modules/**', 'dist/**'],
    restoreMocks: true,
    // Style sheets read as text by their tests; other style sheets stay out.
    css: { include: [/theme\.css/, /chat\/messages\/messages\.css/] },
  },
});
