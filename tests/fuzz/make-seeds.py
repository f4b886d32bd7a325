#!/usr/bin/env python3
"""Writes the fuzzers' seed inputs into tests/fuzz/seeds/: the default saved state and
variants of it, and tiny audio files in every format the renderer reads (made with sox,
which only this script needs). The seeds are committed; run this to make them again."""
import os, struct, subprocess, tempfile

here = os.path.dirname(os.path.abspath(__file__))
state_dir = os.path.join(here, "seeds", "state")
audio_dir = os.path.join(here, "seeds", "audio-file")

def container(text, length=None):
    body = text.encode("utf-8") + b"\0"
    n = len(body) - 1 if length is None else length   # the length leaves out the closing zero
    return b"VC2!" + struct.pack("<i", n) + body

ids = ["dbEnable", "dbBand8", "dbBand16", "dbBand32", "dbLow", "dbMid", "dbHigh", "dbIn", "dbFormant", "dbRelease", "dbOut"]
defaults = ["1", "0", "0", "1"] + ["0.5"] * 7

def doc(values, tag="MYPLUGINSETTINGS"):
    attrs = " ".join('%s="%s"' % (i, v) for i, v in zip(ids, values) if v is not None)
    return '<?xml version="1.0" encoding="UTF-8"?> <%s %s/>' % (tag, attrs)

states = {
    "default": container(doc(defaults)),
    "lower-case-tag": container(doc(defaults, "mypluginsettings")),
    "other-tag": container(doc(defaults, "SOMETHINGELSE")),
    "only-low": container(doc([None] * 4 + ["0.25"] + [None] * 6)),
    "out-of-range": container(doc(["7", "-1", "0.49", "0.5", "2", "-3", "1e39", "-1e39", "0.0005", "0.9995", "1"])),
    "not-numbers": container(doc(["abc", "", "0x10", "1,5", " 0.7", "nan", "inf", "-inf", "NaN", "1e-400", "0.5.5"])),
    "length-too-long": container(doc(defaults), length=100000),
    "length-short": container(doc(defaults), length=40),
    "length-zero": container(doc(defaults), length=0),
    "length-negative": container(doc(defaults), length=-5),
    "children-and-text": container('<MYPLUGINSETTINGS dbLow="0.1"><dbMid>0.9</dbMid>text<x dbHigh="1"/></MYPLUGINSETTINGS>'),
    "entities-and-utf8": container('<MYPLUGINSETTINGS dbLow="&#48;.3" dbMid="0&#x2e;6" dbHigh="\u00bd" dbOut="&amp;"/>'),
    "doctype": container('<?xml version="1.0"?><!DOCTYPE a [<!ENTITY e "0.9">]><MYPLUGINSETTINGS dbLow="&e;"/>'),
    # One seed per kind of markup, and the forms once used to get past a check in front of
    # a trusting parser.
    "declaration-and-instructions": container('<?xml version="1.0"?><?xml-stylesheet href="a.xsl"?><MYPLUGINSETTINGS dbLow="0.2"/>'),
    "instruction-inside": container('<MYPLUGINSETTINGS dbLow="0.2"><?p x?><!-- c --><a/>t</MYPLUGINSETTINGS>'),
    "instruction-then-text": container('<MYPLUGINSETTINGS dbLow="0.2"><?p?> text</MYPLUGINSETTINGS>'),
    "doctype-self-reference": container('<!DOCTYPE a [<!ENTITY x "&x;">]><MYPLUGINSETTINGS dbLow="&x;"/>'),
    "doctype-parameter-entity": container('<!DOCTYPE a [<!ENTITY % p "<!ENTITY q \'0.4\'>"> %p;]><MYPLUGINSETTINGS dbLow="&q;"/>'),
    "doctype-system": container('<!DOCTYPE a SYSTEM "b.dtd"><MYPLUGINSETTINGS dbLow="0.2"/>'),
    "comments": container('<!-- a --><MYPLUGINSETTINGS <!-- b --> dbLow="0.2"><!-- c -->x<!-- d --></MYPLUGINSETTINGS>'),
    "nested-elements": container('<MYPLUGINSETTINGS dbLow="0.2"><a><b><c><d/></c></b></a></MYPLUGINSETTINGS >'),
    "end-tag-mismatch": container('<MYPLUGINSETTINGS dbLow="0.2"><a></b></MYPLUGINSETTINGS>'),
    "attribute-quotes": container("<MYPLUGINSETTINGS dbLow = '0.2' dbMid=\"0.3\" dbHigh=0.4 dbIn/>"),
    "value-references": container('<MYPLUGINSETTINGS x="&amp;&lt;&gt;&quot;&apos;&#65;&#x42;" dbLow="0&#x2e;2"/>'),
    "text-references": container('<MYPLUGINSETTINGS dbLow="0.2">&amp;&#x10FFFF;&#000000000065;&nbsp;&AMP;</MYPLUGINSETTINGS>'),
    "cdata": container('<MYPLUGINSETTINGS dbLow="0.2"><![CDATA[<?p?> &x; ]]>]]&gt;</MYPLUGINSETTINGS>'),
    "after-the-element": container('<MYPLUGINSETTINGS dbLow="0.2"/><!DOCTYPE a>&x; <?p'),
    "comment-opener-overlapping-its-end": container('<!--><MYPLUGINSETTINGS dbLow="0.2"/><?p?> text -->'),
    "instruction-opener-overlapping-its-end": container('<?><MYPLUGINSETTINGS dbLow="0.2"/>?><a>'),
    "overlong-utf8": b"VC2!" + struct.pack("<i", 40) + b'<MYPLUGINSETTINGS dbLow="0.2">\xc0\xbc?x?' + b"\0",
    "pretty-printed-crlf": container('<?xml version="1.0" encoding="UTF-8"?>\r\n<MYPLUGINSETTINGS\r\n  dbLow="0.25"\r\n  dbOut="0.75"/>\r\n'),
    "bare-magic": b"VC2!",
    "empty": b"",
}
os.makedirs(state_dir, exist_ok=True)
for name, data in states.items():
    with open(os.path.join(state_dir, name), "wb") as f:
        f.write(data)

os.makedirs(audio_dir, exist_ok=True)
with tempfile.TemporaryDirectory() as tmp:
    for name, args in {
        "mono-16bit.wav": ["-r", "8000", "-c", "1", "-b", "16"],
        "stereo-float.wav": ["-r", "44100", "-c", "2", "-e", "floating-point", "-b", "32"],
        "mono-8bit.wav": ["-r", "11025", "-c", "1", "-b", "8"],
        "stereo-24bit.aiff": ["-r", "48000", "-c", "2", "-b", "24"],
        "mono.flac": ["-r", "22050", "-c", "1", "-b", "16"],
        "stereo.flac": ["-r", "48000", "-c", "2", "-b", "24"],
        "mono.ogg": ["-r", "8000", "-c", "1"],
        "three-channels.wav": ["-r", "8000", "-c", "3", "-b", "16"],
    }.items():
        out = os.path.join(audio_dir, name)
        subprocess.run(["sox", "-n"] + args + [out, "synth", "0.01", "sine", "440"], check=True)
