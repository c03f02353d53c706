package com.kavro.drev;

import static org.junit.jupiter.api.Assertions.assertDoesNotThrow;

import org.junit.jupiter.api.Test;

class WarmupTest {
  /** The install records its class-data archive from this run: it must get through every shipped file. */
  @Test
  void readsEveryShippedPartAndProtocolFile() {
    assertDoesNotThrow(() -> Warmup.main(new String[0]));
  }
}
