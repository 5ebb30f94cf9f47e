"""A product copy whose first aux bus runs Impulsar: the instrument program "Thru"
passes the host inputs to the bus, whose effect slot convolves them ("Simple" or
"Room" with its vendor-specific settings text, the response's path first).

    from impulsar_setup import product
    root = product(stage_dir, parent, "Simple", ir_path + "|0|1")
    castine-probe render --product root.product --ins 2 --in x.wav ...
"""
from daskell_stage import BANK_ID, make_root

THRU = """  <Program name="Thru" category="Test">
    <Element id="0" path="*Input"/>
    <Element id="1" path="*Output"/>
    <Link source="0" source_pin="a0" destination="1" destination_pin="a0"/>
    <Link source="0" source_pin="a1" destination="1" destination_pin="a1"/>
  </Program>
"""
EFFECT = """  <Program name="%s" category="Test">
    <Element id="0" path="*Input"/>
    <Element id="1" path="*com.Halvoren.Vexa.Convolver.%s">
      <Property name="ain" value="2"/>
      <Property name="aout" value="2"/>
      <Property name="vendor_specific" value="%s"/>
    </Element>
    <Element id="2" path="*Output"/>
    <Link source="0" source_pin="a0" destination="1" destination_pin="a0"/>
    <Link source="0" source_pin="a1" destination="1" destination_pin="a1"/>
    <Link source="1" source_pin="a0" destination="2" destination_pin="a0"/>
    <Link source="1" source_pin="a1" destination="2" destination_pin="a1"/>
  </Program>
"""
SESSION = """<?xml version="1.0" encoding="UTF-8"?>
<Save version="2124">
  <Slot id="0" name="Thru" bankId="%d" channel="-1">
    <Aux id="0" value="1"/>
    <Main id="0" value="0"/>
  </Slot>
</Save>
""" % BANK_ID


def product(stage, parent, kind, settings):
    """A fresh root below `parent` whose product runs the effect `kind` with `settings` on aux bus 0."""
    root = make_root(stage, parent)
    root.edit("bank.xml", "</Bank>", THRU + EFFECT % ("Conv", kind, settings) + "</Bank>")
    root.edit("Product.xml", "</Setup>",
              '  <Effects>\n    <Effect name="Conv" bus="audio_aux0" bankId="%d"/>\n  </Effects>\n</Setup>' % BANK_ID)
    with open(root.product + "/default.castinex", "w", encoding="utf-8") as f:
        f.write(SESSION)
    return root
