/** Native MultiViewer detection and launch, reached through the host bridge. */
import { z } from "zod";
import * as bridge from "./bridge";

export const MV_DOWNLOAD_URL = "https://multiviewer.app/download";

export const MvStatusSchema = z.discriminatedUnion("kind", [
  z.object({ kind: z.literal("already-running") }),
  z.object({ kind: z.literal("started"), path: z.string() }),
  z.object({ kind: z.literal("not-installed") }),
  z.object({ kind: z.literal("spawn-failed"), path: z.string(), error: z.string() }),
]);
export type MvStatus = z.infer<typeof MvStatusSchema>;

const NOT_INSTALLED: MvStatus = { kind: "not-installed" };

async function mvCommand(cmd: string): Promise<MvStatus> {
  if (!bridge.isDesktopHost()) return { ...NOT_INSTALLED };
  const parsed = MvStatusSchema.safeParse(await bridge.invoke(cmd));
  if (!parsed.success) throw new Error("malformed MultiViewer status from the desktop host");
  return parsed.data;
}

export async function mvStatus(): Promise<MvStatus> {
  try {
    return await mvCommand("mv_status");
  } catch {
    return { ...NOT_INSTALLED };
  }
}

/** Rejects when the native command fails; a spawn failure is an answer, not a rejection. */
export function launchMv(): Promise<MvStatus> {
  return mvCommand("mv_launch");
}
