// The frame's features as a view under test reads them, each filled as far as the test needs.
import type { ReactNode } from "react";
import { FeatureProviders, type FeatureValues } from "../../src/frameState/context";

export type GivenFeatures = { [K in keyof FeatureValues]?: unknown };

/** Navigation, the frame and the library start empty, so a view that reads one of their fields needs only it. */
export function Features({ given, children }: { given: GivenFeatures; children?: ReactNode }) {
  const features = { nav: {}, frame: {}, library: {}, ...given } as unknown as FeatureValues;
  return <FeatureProviders features={features}>{children}</FeatureProviders>;
}
