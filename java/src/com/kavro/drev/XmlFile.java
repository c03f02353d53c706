package com.kavro.drev;

import java.io.IOException;
import java.io.InputStream;
import java.nio.file.Files;
import java.nio.file.NoSuchFileException;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.Map;
import java.util.TreeMap;
import javax.xml.XMLConstants;
import javax.xml.stream.Location;
import javax.xml.stream.XMLInputFactory;
import javax.xml.stream.XMLReporter;
import javax.xml.stream.XMLStreamConstants;
import javax.xml.stream.XMLStreamException;
import javax.xml.stream.XMLStreamReader;

/**
 * One of our XML files, read with the JDK's streaming parser into a small tree
 * and checked element by element. The files come from outside: a DOCTYPE
 * declaration is refused outright, so no entity, external or internal, is
 * ever expanded.
 *
 * <p>The streaming parser rather than the DOM one: its set-up is a fraction of
 * the DOM builder's, and a part's selection pays it on every start.
 */
final class XmlFile {
  /** An element as read: its tag, attributes and content in document order. */
  static final class Element {
    private final String tagName;
    // Sorted by name, so that the first of several unknown ones is always the same.
    private final Map<String, String> attributes = new TreeMap<>();
    // Elements, and Strings for runs of text.
    private final List<Object> content = new ArrayList<>();

    private Element(String tagName) { this.tagName = tagName; }

    String getTagName() { return tagName; }

    boolean hasAttribute(String name) { return attributes.containsKey(name); }

    /** The value, or the empty text when there is no such attribute. */
    String getAttribute(String name) { return attributes.getOrDefault(name, ""); }
  }

  private final Path path;
  private final Element root;

  private XmlFile(Path path, Element root) {
    this.path = path;
    this.root = root;
  }

  /** Reads the file; its root element must be {@code rootName}. */
  static XmlFile read(Path path, String rootName) {
    Element root;
    try (InputStream in = Files.newInputStream(path)) {
      root = parse(path, in, path.toUri().toString());
    } catch (NoSuchFileException e) {
      throw new DrevFileException(path, 0, "no such file", e);
    } catch (XMLStreamException e) {
      throw new DrevFileException(path, lineOf(e.getLocation()), "malformed XML: " + messageOf(e), e);
    } catch (IOException e) {
      throw new DrevFileException(path, 0, "cannot read: " + e.getMessage(), e);
    }
    XmlFile file = new XmlFile(path, root);
    if (!root.getTagName().equals(rootName)) {
      throw file.error("the root element is <" + root.getTagName() + ">, expected <" + rootName + ">");
    }
    return file;
  }

  Element root() { return root; }

  /**
   * The child elements of {@code parent}, all of which must be {@code <childName>}
   * (none at all when it is null);
   * text other than white space is refused too.
   */
  List<Element> children(Element parent, String where, String childName) {
    List<Element> result = new ArrayList<>();
    for (Object node : parent.content) {
      if (node instanceof Element element) {
        if (!element.getTagName().equals(childName)) {
          throw error(where + ": unexpected element <" + element.getTagName() + ">"
              + (childName == null ? "" : ", expected <" + childName + ">"));
        }
        result.add(element);
      } else if (!((String) node).isBlank()) {
        throw error(where + ": unexpected text \"" + ((String) node).strip() + "\"");
      }
    }
    return result;
  }

  /** Refuses content of an element that has attributes only. */
  void leaf(Element element, String where) { children(element, where, null); }

  /** Refuses attributes other than the given ones: a misspelt one would be lost silently. */
  void allowOnly(Element element, String where, String... names) {
    List<String> allowed = Arrays.asList(names);
    for (String name : element.attributes.keySet()) {
      if (!allowed.contains(name)) {
        throw error(where + ": unknown attribute \"" + name + "\" (allowed: " + String.join(", ", allowed) + ")");
      }
    }
  }

  /** The attribute's value exactly as written; an error when it is missing. */
  String required(Element element, String where, String name) {
    if (!element.hasAttribute(name)) {
      throw error(where + ": missing attribute \"" + name + "\"");
    }
    return element.getAttribute(name);
  }

  /** The attribute's value, or null when it is missing. */
  String optional(Element element, String name) {
    return element.hasAttribute(name) ? element.getAttribute(name) : null;
  }

  /**
   * A number: decimal digits, or "0x" and hexadecimal digits, blanks around it
   * ignored, between min and max (compared as unsigned 64-bit values, so a
   * hexadecimal value up to 0xFFFFFFFFFFFFFFFF is kept as its bit pattern).
   */
  long number(String where, String name, String text, long min, long max) {
    String digits = text.strip();
    long value;
    try {
      if (digits.startsWith("0x") || digits.startsWith("0X")) {
        value = parseDigits(digits.substring(2), 16);
      } else {
        value = parseDigits(digits, 10);
      }
    } catch (NumberFormatException e) {
      throw error(where + ": attribute \"" + name + "\" is not a number: \"" + text + "\"");
    }
    if (Long.compareUnsigned(value, min) < 0 || Long.compareUnsigned(value, max) > 0) {
      throw error(where + ": attribute \"" + name + "\" is out of range: " + text + " (allowed "
          + Long.toUnsignedString(min) + " to " + Long.toUnsignedString(max) + ")");
    }
    return value;
  }

  DrevFileException error(String what) { return new DrevFileException(path, what); }

  private static long parseDigits(String digits, int radix) {
    // parseUnsignedLong accepts a leading '+': numbers in our files have none.
    if (digits.isEmpty() || Character.digit(digits.charAt(0), radix) < 0) {
      throw new NumberFormatException(digits);
    }
    return Long.parseUnsignedLong(digits, radix);
  }

  // One factory for every file, made on first use: making one costs more than
  // parsing a part file. The engine calls from any thread, one call at a time.
  private static XMLInputFactory factory;

  private static synchronized Element parse(Path path, InputStream in, String systemId) throws XMLStreamException {
    if (factory == null) {
      factory = newFactory();
    }
    XMLStreamReader reader = factory.createXMLStreamReader(systemId, in);
    try {
      return readTree(path, reader);
    } finally {
      reader.close();
    }
  }

  private static XMLInputFactory newFactory() {
    // The JDK's own parser, named directly: the factory's look-up of a
    // configured one (system property, jaxp.properties, the class path's
    // services) is a large part of the first file's time.
    XMLInputFactory made = XMLInputFactory.newDefaultFactory();
    // A document type declaration is reported, not read: readTree refuses it.
    made.setProperty(XMLInputFactory.SUPPORT_DTD, false);
    made.setProperty(XMLInputFactory.IS_SUPPORTING_EXTERNAL_ENTITIES, false);
    made.setProperty(XMLInputFactory.IS_REPLACING_ENTITY_REFERENCES, false);
    made.setProperty(XMLInputFactory.IS_NAMESPACE_AWARE, false);
    made.setProperty(XMLInputFactory.IS_VALIDATING, false);
    made.setProperty(XMLConstants.ACCESS_EXTERNAL_DTD, "");
    made.setProperty(XMLConstants.ACCESS_EXTERNAL_SCHEMA, "");
    made.setXMLReporter(QUIET);
    return made;
  }

  // Warnings would go to the standard error stream. A class, not a lambda:
  // a lambda's first use costs a start some milliseconds.
  private static final XMLReporter QUIET = new XMLReporter() {
    @Override
    public void report(String message, String errorType, Object relatedInformation, Location location) {}
  };

  private static Element readTree(Path path, XMLStreamReader reader) throws XMLStreamException {
    List<Element> open = new ArrayList<>();
    Element root = null;
    StringBuilder text = new StringBuilder();
    while (reader.hasNext()) {
      int event = reader.next();
      switch (event) {
        case XMLStreamConstants.DTD:
          throw new DrevFileException(path, lineOf(reader.getLocation()),
              "malformed XML: a DOCTYPE declaration is not allowed", null);
        case XMLStreamConstants.ENTITY_REFERENCE:
          throw new DrevFileException(path, lineOf(reader.getLocation()),
              "malformed XML: the entity \"" + reader.getLocalName() + "\" is not declared", null);
        case XMLStreamConstants.CHARACTERS:
        case XMLStreamConstants.CDATA:
        case XMLStreamConstants.SPACE:
          if (!open.isEmpty()) {
            text.append(reader.getTextCharacters(), reader.getTextStart(), reader.getTextLength());
          }
          break;
        case XMLStreamConstants.START_ELEMENT: {
          Element element = new Element(reader.getLocalName());
          for (int i = 0; i < reader.getAttributeCount(); i++) {
            element.attributes.put(reader.getAttributeLocalName(i), reader.getAttributeValue(i));
          }
          if (open.isEmpty()) {
            root = element;
          } else {
            Element parent = open.get(open.size() - 1);
            takeText(parent, text);
            parent.content.add(element);
          }
          open.add(element);
          break;
        }
        case XMLStreamConstants.END_ELEMENT:
          takeText(open.remove(open.size() - 1), text);
          break;
        default:
          // Comments and processing instructions end a run of text, as in a
          // document tree.
          if (!open.isEmpty()) {
            takeText(open.get(open.size() - 1), text);
          }
          break;
      }
    }
    return root;
  }

  private static void takeText(Element element, StringBuilder text) {
    if (text.length() > 0) {
      element.content.add(text.toString());
      text.setLength(0);
    }
  }

  private static int lineOf(Location location) {
    return location == null ? 0 : Math.max(location.getLineNumber(), 0);
  }

  // The parser's message without the position it puts in front ("ParseError
  // at [row,col]:[4,1]\nMessage: ..."): the line is given apart.
  private static String messageOf(XMLStreamException e) {
    String message = e.getMessage() == null ? "" : e.getMessage();
    int at = message.indexOf("Message: ");
    return at < 0 ? message : message.substring(at + "Message: ".length());
  }
}
