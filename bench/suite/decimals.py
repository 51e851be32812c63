# A decimal ledger in integer hundredths; products round to the nearest hundredth, a tie going up,
# as Norv decimals do.
def mul(a, b):
    p = a * b
    q = (abs(p) + 50 - (p < 0)) // 100
    return q if p >= 0 else -q

def cents(v):
    sign = '-' if v < 0 else ''
    return '%s%d.%02d' % (sign, abs(v) // 100, abs(v) % 100)

balance, fees = 100000, 0
for i in range(1, 5000001):
    amount = 123 * (i % 17) - 749
    fee = mul(amount, 2)
    balance += amount - fee
    fees += fee
    if i % 5000 == 0:
        balance += mul(balance, 1)
print('balance %s fees %s' % (cents(balance), cents(fees)))
