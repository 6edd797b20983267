import { expect, it } from "vitest";
import { feedLabel, propsDriverNumber } from "./contentLabels";

it.each([
  ["world-feed", "World feed"],
  ["pit-lane", "Pit lane"],
  ["driver-tracker", "Driver tracker"],
  ["data-channel", "Data channel"],
  ["onboard:fav1", "Favorite 1 onboard"],
  ["onboard:fav12", "Favorite 12 onboard"],
  ["onboard:44", "#44 onboard"],
  ["onboard:focal", "#focal onboard"],
  ["auto-battle-lead", "auto-battle-lead"],
  ["", ""],
  ["toString", "toString"],
])("the feed %j reads %j", (feedId, label) => {
  expect(feedLabel(feedId)).toBe(label);
});

it.each([
  [{ driverNumber: 44 }, 44],
  [{ driverNumber: "44" }, undefined],
  [{ driverNumber: Number.NaN }, undefined],
  [{}, undefined],
  [undefined, undefined],
])("driver-radio props %j follow car %j", (props, number) => {
  expect(propsDriverNumber(props)).toBe(number);
});
