#!/usr/bin/env python3
# Compares the scorer's inverse chi-square values with scipy's survival
# function of the chi-square distribution. Input lines: x v value.
import sys
from scipy.stats import chi2

worst = 0.0
for line in open(sys.argv[1]):
    x, v, ours = line.split()
    ref = min(chi2.sf(float(x), int(v)), 1.0)
    worst = max(worst, abs(ref - float(ours)))
print("max difference %.3g" % worst)
sys.exit(0 if worst < 1e-9 else 1)
