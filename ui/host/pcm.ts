// Decoding of PCM channel messages into signed 16-bit samples, machine byte order.

const EMPTY = new Int16Array(0);

function isArrayBuffer(value: unknown): value is ArrayBuffer {
  return value instanceof ArrayBuffer || Object.prototype.toString.call(value) === "[object ArrayBuffer]";
}

/** Samples over a byte copy; a trailing half sample (never sent by the host) is dropped. */
function samplesOf(bytes: Uint8Array): Int16Array {
  const whole = bytes.byteLength - (bytes.byteLength % 2);
  if (whole === 0) return EMPTY;
  const copy = new Uint8Array(whole);
  copy.set(bytes.subarray(0, whole));
  return new Int16Array(copy.buffer);
}

/**
 * One PCM message to samples: a raw byte buffer (whole content), a typed view (only the bytes it
 * covers), or a list of byte values (in list order). Anything else gives no samples.
 */
export function decodePcm(message: unknown): Int16Array {
  if (isArrayBuffer(message)) return samplesOf(new Uint8Array(message));
  if (ArrayBuffer.isView(message)) {
    return samplesOf(new Uint8Array(message.buffer, message.byteOffset, message.byteLength));
  }
  if (Array.isArray(message) && message.every((v) => typeof v === "number")) {
    return samplesOf(Uint8Array.from(message as number[]));
  }
  return EMPTY;
}
