package com.kavro.drev;

import java.io.IOException;
import java.io.InputStream;
import java.nio.file.Files;
import java.nio.file.NoSuchFileException;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import javax.xml.XMLConstants;
import javax.xml.parsers.DocumentBuilder;
import javax.xml.parsers.DocumentBuilderFactory;
import javax.xml.parsers.ParserConfigurationException;
import org.w3c.dom.Document;
import org.w3c.dom.Element;
import org.w3c.dom.NamedNodeMap;
import org.w3c.dom.Node;
import org.w3c.dom.NodeList;
import org.xml.sax.ErrorHandler;
import org.xml.sax.SAXException;
import org.xml.sax.SAXParseException;

/**
 * One of our XML files, read with the DOM parser and checked element by element.
 * The files come from outside: DOCTYPE declarations are refused outright, so no
 * entity, external or internal, is ever expanded.
 */
final class XmlFile {
  private final Path path;
  private final Element root;

  private XmlFile(Path path, Element root) {
    this.path = path;
    this.root = root;
  }

  /** Reads the file; its root element must be {@code rootName}. */
  static XmlFile read(Path path, String rootName) {
    Document document;
    try (InputStream in = Files.newInputStream(path)) {
      document = parse(in, path.toUri().toString());
    } catch (NoSuchFileException e) {
      throw new DrevFileException(path, 0, "no such file", e);
    } catch (SAXParseException e) {
      throw new DrevFileException(path, Math.max(e.getLineNumber(), 0), "malformed XML: " + e.getMessage(), e);
    } catch (SAXException | IOException e) {
      throw new DrevFileException(path, 0, "cannot read: " + e.getMessage(), e);
    }
    Element root = document.getDocumentElement();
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
    NodeList nodes = parent.getChildNodes();
    for (int i = 0; i < nodes.getLength(); i++) {
      Node node = nodes.item(i);
      if (node.getNodeType() == Node.ELEMENT_NODE) {
        Element element = (Element) node;
        if (!element.getTagName().equals(childName)) {
          throw error(where + ": unexpected element <" + element.getTagName() + ">"
              + (childName == null ? "" : ", expected <" + childName + ">"));
        }
        result.add(element);
      } else if ((node.getNodeType() == Node.TEXT_NODE || node.getNodeType() == Node.CDATA_SECTION_NODE)
          && !node.getNodeValue().isBlank()) {
        throw error(where + ": unexpected text \"" + node.getNodeValue().strip() + "\"");
      }
    }
    return result;
  }

  /** Refuses content of an element that has attributes only. */
  void leaf(Element element, String where) { children(element, where, null); }

  /** Refuses attributes other than the given ones: a misspelt one would be lost silently. */
  void allowOnly(Element element, String where, String... names) {
    List<String> allowed = Arrays.asList(names);
    NamedNodeMap attributes = element.getAttributes();
    for (int i = 0; i < attributes.getLength(); i++) {
      String name = attributes.item(i).getNodeName();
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

  // One parser for every file, made on first use: making one costs more than
  // parsing a part file. The engine calls from any thread, one call at a time.
  private static DocumentBuilder builder;

  private static synchronized Document parse(InputStream in, String systemId) throws SAXException, IOException {
    if (builder == null) {
      builder = newBuilder();
    }
    try {
      return builder.parse(in, systemId);
    } finally {
      builder.reset();
      builder.setErrorHandler(THROWING);
    }
  }

  private static DocumentBuilder newBuilder() {
    // The JDK's own parser, named directly: the factory's look-up of a
    // configured one (system property, jaxp.properties, the class path's
    // services) is a large part of the first file's time, and the features
    // below are this parser's.
    DocumentBuilderFactory factory = DocumentBuilderFactory.newDefaultInstance();
    try {
      factory.setFeature("http://apache.org/xml/features/disallow-doctype-decl", true);
      factory.setFeature("http://xml.org/sax/features/external-general-entities", false);
      factory.setFeature("http://xml.org/sax/features/external-parameter-entities", false);
      factory.setFeature("http://apache.org/xml/features/nonvalidating/load-external-dtd", false);
      factory.setFeature(XMLConstants.FEATURE_SECURE_PROCESSING, true);
      factory.setAttribute(XMLConstants.ACCESS_EXTERNAL_DTD, "");
      factory.setAttribute(XMLConstants.ACCESS_EXTERNAL_SCHEMA, "");
      factory.setXIncludeAware(false);
      factory.setExpandEntityReferences(false);
      factory.setNamespaceAware(false);
      factory.setValidating(false);
      DocumentBuilder builder = factory.newDocumentBuilder();
      builder.setErrorHandler(THROWING);
      return builder;
    } catch (ParserConfigurationException e) {
      throw new IllegalStateException("the XML parser cannot be made safe: " + e.getMessage(), e);
    }
  }

  // The default handler prints every error on the standard error stream.
  private static final ErrorHandler THROWING = new ErrorHandler() {
    @Override
    public void warning(SAXParseException e) {}

    @Override
    public void error(SAXParseException e) throws SAXException {
      throw e;
    }

    @Override
    public void fatalError(SAXParseException e) throws SAXException {
      throw e;
    }
  };
}
