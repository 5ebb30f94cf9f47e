"""Fixture products for the preset database tests, made at test time.

A product NAME with id ID lives in <system>/NAME: a Product.xml with
usesPresetDatabase=1 (one ProbeSine slot, so the engine can open it), a bank with
vendor, product and version, and ".castinex" files below
Presets/com.Tessiv.Castine.NAME. <system>/.config registers the products.
"""
import json
import os
from xml.sax.saxutils import quoteattr

PRODUCTS = {1901: "PresetA", 1902: "PresetB"}
VENDOR = "Tessiv"


def preset_folder(system, product_id):
    name = PRODUCTS[product_id]
    return os.path.join(system, name, "Presets", "com.Tessiv.Castine." + name)


def write_castinex(path, version=1, attributes=(), raw=None):
    """attributes: (name, value) pairs; raw: exact bytes to write instead."""
    os.makedirs(os.path.dirname(path), exist_ok=True)
    if raw is None:
        lines = ['<?xml version="1.0"?>', '<Save version="%d" productID="0">' % version]
        lines += ["  <Attribute name=%s value=%s/>" % (quoteattr(n), quoteattr(v)) for n, v in attributes]
        lines.append("</Save>")
        raw = ("\n".join(lines) + "\n").encode("utf-8")
    with open(path, "wb") as f:
        f.write(raw)


def install(system, versions=None, library=None, installed=(1901, 1902)):
    """Registers the products (with their bank versions) and makes their folders."""
    versions = versions or {}
    config = {"Products": {str(i): {"vendor": VENDOR, "product": PRODUCTS[i]} for i in installed}}
    if library:
        config["path"] = library
    os.makedirs(system, exist_ok=True)
    with open(os.path.join(system, ".config"), "w") as f:
        json.dump(config, f)
    for product_id in installed:
        name = PRODUCTS[product_id]
        folder = os.path.join(system, name)
        os.makedirs(os.path.join(folder, "Banks"), exist_ok=True)
        os.makedirs(os.path.join(system, VENDOR, name), exist_ok=True)
        with open(os.path.join(system, VENDOR, name, ".config"), "w") as f:
            json.dump({"base_dir": folder}, f)
        with open(os.path.join(folder, "Product.xml"), "w") as f:
            f.write('<?xml version="1.0"?>\n<Setup>\n'
                    '  <Property name="vendor" value="%s"/>\n  <Property name="product" value="%s"/>\n'
                    '  <Property name="productID" value="%d"/>\n  <Property name="version" value="1000"/>\n'
                    '  <Property name="default_bank" value="Banks/main.xml"/>\n'
                    '  <Property name="supportURL" value="https://example.invalid/support"/>\n'
                    '  <Property name="usesPresetDatabase" value="1"/>\n'
                    '  <Multi>\n    <Slot id="0"/>\n  </Multi>\n</Setup>\n' % (VENDOR, name, product_id))
        with open(os.path.join(folder, "Banks", "main.xml"), "w") as f:
            f.write('<?xml version="1.0"?>\n<Bank id="%d" version="%d" name="%s" vendor="%s" product="%s">\n'
                    '  <Program name="Tone"><Element id="0" path="*Input"/></Program>\n</Bank>\n'
                    % (product_id, versions.get(product_id, 1), name, VENDOR, name))
        os.makedirs(preset_folder(system, product_id), exist_ok=True)
