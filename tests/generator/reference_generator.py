#!/usr/bin/env python3
"""An independent big-integer implementation of the instance generator, written from the
algorithm's description and sharing no code with the C++ one. It derived the expected values
of generator_test.cpp; run it to re-derive them or to check any seed and track:

    reference_generator.py SEED_HEX VARIABLE_COUNT CLAUSE_RATIO_PERMILLE

prints the clauses as JSON lines, then the number of literal-stream draws and an FNV-1a
checksum over the literals' 32-bit patterns (the one generator_test.cpp uses). Slow: about
two microseconds per draw.
"""
import json
import math
import sys

M32 = (1 << 32) - 1
M64 = (1 << 64) - 1


def rotl(x, k, bits):
    mask = (1 << bits) - 1
    return ((x << k) | (x >> (bits - k))) & mask


def chacha12_block(key_words, counter):
    state = [0x61707865, 0x3320646E, 0x79622D32, 0x6B206574] + key_words + [counter & M32, counter >> 32, 0, 0]
    x = list(state)

    def quarter(a, b, c, d):
        x[a] = (x[a] + x[b]) & M32; x[d] = rotl(x[d] ^ x[a], 16, 32)
        x[c] = (x[c] + x[d]) & M32; x[b] = rotl(x[b] ^ x[c], 12, 32)
        x[a] = (x[a] + x[b]) & M32; x[d] = rotl(x[d] ^ x[a], 8, 32)
        x[c] = (x[c] + x[d]) & M32; x[b] = rotl(x[b] ^ x[c], 7, 32)

    for _ in range(6):
        quarter(0, 4, 8, 12); quarter(1, 5, 9, 13); quarter(2, 6, 10, 14); quarter(3, 7, 11, 15)
        quarter(0, 5, 10, 15); quarter(1, 6, 11, 12); quarter(2, 7, 8, 13); quarter(3, 4, 9, 14)
    return [(a + b) & M32 for a, b in zip(x, state)]


class Xoshiro256pp:
    def __init__(self, seed):
        s = [int.from_bytes(seed[8 * i:8 * i + 8], "little") for i in range(4)]
        if not any(s):
            s, x = [], 0
            for _ in range(4):
                x = (x + 0x9E3779B97F4A7C15) & M64
                z = ((x ^ (x >> 30)) * 0xBF58476D1CE4E5B9) & M64
                z = ((z ^ (z >> 27)) * 0x94D049BB133111EB) & M64
                s.append(z ^ (z >> 31))
        self.s = s
        self.draws = 0

    def next_u64(self):
        s0, s1, s2, s3 = self.s
        result = (rotl((s0 + s3) & M64, 23, 64) + s0) & M64
        t = (s1 << 17) & M64
        s2 ^= s0; s3 ^= s1; s1 ^= s2; s0 ^= s3; s2 ^= t; s3 = rotl(s3, 45, 64)
        self.s = [s0, s1, s2, s3]
        self.draws += 1
        return result


def uniform_below(stream, n):
    zone = M32 - ((2 ** 32 - n) % n)
    while True:
        product = (stream.next_u64() >> 32) * n
        if product & M32 <= zone:
            return product >> 32


def generate(seed, n, r):
    key = [int.from_bytes(seed[4 * i:4 * i + 4], "little") for i in range(8)]
    words = chacha12_block(key, 0) + chacha12_block(key, 1)
    stream = Xoshiro256pp(bytes(word & 0xFF for word in words))
    w = n & M32
    signed = w - 2 ** 32 if w >= 2 ** 31 else w
    end = signed + 1
    if end >= 2 ** 31:
        end -= 2 ** 32
    if end <= 1:
        raise ValueError("empty range")
    m = math.floor(float(n) * float(r) / 1000.0)
    m = min(m, M64)
    if 3 * max(m, 1) >= 2 ** 63:
        raise ValueError("shape overflow")
    variables = [[1 + uniform_below(stream, w) for _ in range(3)] for _ in range(m)]
    signs = [[1 if stream.next_u64() >> 63 else -1 for _ in range(3)] for _ in range(m)]
    clauses = [[variables[i][j] * signs[i][j] for j in range(3)] for i in range(m)]
    return clauses, stream.draws


def checksum(clauses):
    h = 0xCBF29CE484222325
    for clause in clauses:
        for literal in clause:
            h = ((h ^ (literal & M32)) * 0x100000001B3) & M64
    return h


if __name__ == "__main__":
    clauses, draws = generate(bytes.fromhex(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3]))
    for clause in clauses:
        print(json.dumps(clause))
    print("draws", draws, "checksum", hex(checksum(clauses)))
