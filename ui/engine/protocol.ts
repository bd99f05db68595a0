// The speech stream's wire in one import, for callers that want all of it: the socket adapter,
// the start message, frame decoding and the 20 ms audio blocks.
export * from "./audio-blocks";
export * from "./socket";
export * from "./start-message";
export * from "./wire";
