import { describe, expect, it, vi } from "vitest";
import { sampleLoudestCar } from "./audibleCar";

const player = (
  id: string,
  driverNumber: number | null,
  muted: boolean | null,
  volume: number | null,
) => ({
  id,
  streamData: { title: id },
  driverData: driverNumber === null ? null : { driverNumber },
  state: { muted, volume },
});

function answer(players: unknown[], status = 200) {
  const fetch = vi.fn(() =>
    Promise.resolve(new Response(JSON.stringify({ data: { players } }), { status })),
  );
  vi.stubGlobal("fetch", fetch);
  return fetch;
}

describe("sampleLoudestCar", () => {
  it.each([
    ["the loudest unmuted stream", [player("a", 44, false, 40), player("b", 16, false, 80)], 16],
    ["muted streams are not heard", [player("a", 44, false, 40), player("b", 16, true, 100)], 44],
    [
      "a tie goes to the first in list order",
      [player("a", 1, false, 60), player("b", 63, false, 60)],
      1,
    ],
    ["a stream at volume 0 is silent", [player("a", 44, false, 0)], null],
    [
      "the world feed heard: no car",
      [player("world", null, false, 100), player("b", 16, false, 50)],
      null,
    ],
    ["nothing open", [], null],
  ])("%s", async (_, players, car) => {
    const fetch = answer(players);
    await expect(sampleLoudestCar()).resolves.toBe(car);
    const init = (fetch.mock.calls[0] as unknown as [string, RequestInit])[1];
    const body = JSON.parse(init.body as string) as { query: string };
    expect(body.query).toContain("query AudioPlayers {");
  });

  it("rejects when MultiViewer does not answer properly, so the sample is skipped", async () => {
    answer([], 500);
    await expect(sampleLoudestCar()).rejects.toThrow();
    vi.stubGlobal(
      "fetch",
      vi.fn(() => Promise.resolve(new Response("{}", { status: 200 }))),
    );
    await expect(sampleLoudestCar()).rejects.toThrow();
  });
});
