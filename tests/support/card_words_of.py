#!/usr/bin/env python3
"""Prints the words a one-file card carries (its WORDS.TXT, from base64).
usage: card_words_of.py CARD.html"""
import base64
import json
import re
import sys

html = open(sys.argv[1], encoding="utf-8").read()
found = re.findall(r'<script id="yulecard-card-data" type="application/json">(.*?)</script>', html,
                   re.S)
if len(found) != 1:
    sys.exit(f"{sys.argv[1]}: {len(found)} card data elements, not one")
data = json.loads(found[0])
sys.stdout.write(base64.b64decode(data.get("words", "")).decode("utf-8"))
