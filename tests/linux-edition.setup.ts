// Node layers that load UI code see the Linux edition's texts, as scripts/build builds them; the
// bundler's compile-time constant is a global here.
(globalThis as Record<string, unknown>).__ARDENO_EDITION__ = "linux";
