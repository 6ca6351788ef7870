// BMP to PNG: the service takes JPEG and PNG, and a BMP thumbnail would be large for nothing.
import { pngNameFor } from './model';

/** The BMP redrawn at its own size as a PNG, or null when it cannot be decoded. */
export async function bmpToPng(file: File): Promise<File | null> {
  try {
    const bitmap = await createImageBitmap(file);
    const canvas = document.createElement('canvas');
    canvas.width = bitmap.width;
    canvas.height = bitmap.height;
    canvas.getContext('2d')?.drawImage(bitmap, 0, 0);
    bitmap.close();
    const blob = await new Promise<Blob | null>((resolve) => canvas.toBlob(resolve, 'image/png'));
    return blob ? new File([blob], pngNameFor(file.name), { type: 'image/png' }) : null;
  } catch {
    return null;
  }
}
