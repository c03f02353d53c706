package com.kavro.drev;

import java.util.LinkedHashMap;
import java.util.Locale;
import java.util.Map;

/**
 * The words that name a device memory, and the buffer index each stands for.
 * The indices are the engine's memory numbers; the ones without a word (4, 5,
 * 9, 10, 12 to 19) are reached by number only.
 */
public final class MemoryWords {
  private static final Map<String, Integer> INDEX_OF_WORD = new LinkedHashMap<>();

  static {
    INDEX_OF_WORD.put("flash", 0);
    INDEX_OF_WORD.put("eeprom", 1);
    INDEX_OF_WORD.put("custom", 2);
    INDEX_OF_WORD.put("bootloader", 3);
    INDEX_OF_WORD.put("signature", 6);
    INDEX_OF_WORD.put("security", 7);
    INDEX_OF_WORD.put("configuration", 8);
    INDEX_OF_WORD.put("user", 11);
    INDEX_OF_WORD.put("int_ram", 20);
    for (int cs = 0; cs < 8; cs++) {
      INDEX_OF_WORD.put("ext_mem_cs" + cs, 21 + cs);
    }
  }

  private MemoryWords() {}

  /** The index of a memory word, case-insensitive. */
  public static int indexOf(String word) {
    Integer index = word == null ? null : INDEX_OF_WORD.get(word.toLowerCase(Locale.ROOT));
    if (index == null) {
      throw new IllegalArgumentException("unknown memory word \"" + word + "\"");
    }
    return index;
  }

  /** The word of a memory index, or null for an index that has none. */
  public static String wordOf(int index) {
    for (Map.Entry<String, Integer> entry : INDEX_OF_WORD.entrySet()) {
      if (entry.getValue() == index) {
        return entry.getKey();
      }
    }
    return null;
  }

  /** True when the text is a memory word, in any case. */
  public static boolean isWord(String text) {
    return text != null && INDEX_OF_WORD.containsKey(text.toLowerCase(Locale.ROOT));
  }
}
