"""Prints QR symbols made by segno, a second encoder beside libqrencode, for the decoding corpus.

One line per picture: name, expected text as UTF-8 hex, then each symbol as width:rows of 0/1.
Run with Debian's python (/usr/bin/python3), which has python3-segno.
"""
import sys

import segno


def symbol(qr):
    rows = ["".join("1" if m else "0" for m in row) for row in qr.matrix]
    return "%d:%s" % (len(rows), "".join(rows))


def line(name, text, qrs):
    return "\t".join([name, text.encode("utf-8").hex()] + [symbol(q) for q in qrs])


CASES = [
    # name, text, segno.make arguments
    ("clean-url", "https://example.com/varnelle?q=1", {}),
    ("clean-numeric", "31415926535897932384626433", {}),
    ("clean-alphanumeric", "HELLO VARNELLE 2026", {}),
    ("kanji-mode", "点茗", {"mode": "kanji"}),
    ("kanji-mode-kana", "こんにちは世界", {"mode": "kanji"}),
    ("kanji-mode-long", "日本語の文字列を漢字モードで符号化します", {"mode": "kanji"}),
    ("eci-utf8", "Grüße aus Köln, 二维码", {"encoding": "utf-8", "eci": True}),
    ("eci-latin1", "Grüße aus Köln", {"encoding": "latin-1", "eci": True}),
    ("eci-cyrillic", "Привет, мир", {"encoding": "iso-8859-5", "eci": True}),
    ("eci-shift-jis", "こんにちは", {"encoding": "shift_jis", "eci": True, "mode": "byte"}),
    ("byte-utf8", "Grüße – 二维码 ✓", {"encoding": "utf-8"}),
    ("byte-latin1", "café au lait", {"encoding": "latin-1"}),
    ("byte-latin1-umlauts", "Grüße aus Köln", {"encoding": "latin-1"}),
    ("byte-latin1-names", "Müller für Çedric", {"encoding": "latin-1"}),
    ("byte-shift-jis", "こんにちは、世界", {"encoding": "shift_jis", "mode": "byte"}),
    ("byte-shift-jis-katakana", "カタカナ テスト 123", {"encoding": "shift_jis", "mode": "byte"}),
    ("byte-gbk", "二维码测试：中文内容", {"encoding": "gbk", "mode": "byte"}),
    ("byte-gbk-mixed", "价格 123 元, OK", {"encoding": "gbk", "mode": "byte"}),
    ("micro-numeric", "12345", {"micro": True}),
    ("micro-alphanumeric", "VARNELLE", {"micro": True}),
    ("micro-byte", "hello qr", {"micro": True}),
    ("micro-kanji", "漢字", {"micro": True, "mode": "kanji"}),
]


def main():
    out = []
    for name, text, args in CASES:
        args = {"micro": False, **args}  # segno picks Micro QR for short texts unless told
        out.append(line(name, text, [segno.make(text, error="m", **args)]))
    whole = "Structured append keeps the whole text together: " + "0123456789" * 8
    out.append(line("structured-append", whole, segno.make_sequence(whole, symbol_count=3)))
    sys.stdout.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
