// Where a copy that does not update itself sends the user: the portable download and the store
// page, in this edition's form and in the Windows edition's.

export type Edition = "linux" | "windows";
export type UpdateArch = "arm64" | "x64";

/** The Linux edition's software-centre entry (GNOME Software and KDE Discover open it). */
export const APPSTREAM_PAGE = "appstream://app.ardeno.desktop";
export const WINDOWS_STORE_FALLBACK = "ms-windows-store://downloadsandupdates";

/** The new portable file for `version`, on the service base address without trailing "/". */
export function portableDownloadUrl(edition: Edition, baseUrl: string, version: string, arch: UpdateArch): string {
  const base = baseUrl.replace(/\/+$/, "");
  return edition === "linux"
    ? `${base}/linux/updates/Ardeno_${version}_${arch}-portable.tar.gz`
    : `${base}/windows/updates/Ardeno_${version}_${arch}-portable.exe`;
}

/** The page that updates a copy the package manager or the Store installed. */
export function storePageUrl(edition: Edition, packageFamilyName: string | null): string {
  if (edition === "linux") return APPSTREAM_PAGE;
  return packageFamilyName === null ? WINDOWS_STORE_FALLBACK : `ms-windows-store://pdp/?PFN=${encodeURIComponent(packageFamilyName)}`;
}
