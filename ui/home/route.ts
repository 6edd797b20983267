/**
 * The desktop host answers every address it has no file for with the home page, so
 * the home page itself must tell its own address from one that names nothing.
 */
export function isHomePath(pathname: string): boolean {
  return pathname === "/" || pathname === "/index" || pathname.endsWith("/index.html");
}
