#!/usr/bin/env python3
# Writes realistic.xml (a configuration export of about 3,000 lines: both
# radios, three WAN connections) and realistic.lines, which names every line
# the per-device rewrite must replace: "<line index> <key> <record field>".
import random

rng = random.Random(2026)
lines = []
named = []


def value(key, val, indent='    '):
    lines.append(f'{indent}<Value Name="{key}" Value="{val}"/>')


def named_value(key, val, field, indent='    '):
    named.append((len(lines), key, field))
    value(key, val, indent)


def filler(prefix, count, indent='    '):
    for n in range(count):
        kind = rng.randrange(4)
        if kind == 0:
            value(f'{prefix}_Param{n:03d}', rng.randrange(100000), indent)
        elif kind == 1:
            value(f'{prefix}Enable{n:03d}', rng.randrange(2), indent)
        elif kind == 2:
            value(f'{prefix}_Url{n:03d}', f'http://acs.example.net:{7000 + n}/path?x=1&amp;y=2', indent)
        else:
            value(f'{prefix}.Text{n:03d}', rng.choice(['', 'Gerät', '客厅', 'a b', 'x&amp;y']), indent)


lines.append('<?xml version="1.0" encoding="UTF-8"?>')
lines.append('<DeviceSettings>')
lines.append('  <!-- exported by the device; edited at the bench: Grüße -->')
lines.append('  <Dir Name="SYSTEM">')
filler('SYS', 300)
named_value('SUSER_PASSWORD', 'admin', 'loginPassword')
value('USER_PASSWORD', 'useradmin')
value('SUSER_NAME', 'benchadmin')
lines.append('  </Dir>')
lines.append('  <Dir Name="PON">')
filler('PON', 120)
named_value('GPON_PLOAM_PASSWD', '1234567890', 'ploamPassword')
named_value('LOID_OLD', 'loid-old', 'loid')
named_value('LOID_PASSWD_OLD', 'loidpw-old', 'loidPassword')
named_value('LOID', 'loid-now', 'loid', '\t\t')
named_value('LOID_PASSWD', 'loidpw-now', 'loidPassword', '\t\t')
value('LOID_STATUS', '0')
lines.append('  </Dir>')
lines.append('  <Dir Name="VLAN">')
value('vid', '0')
value('pppUser', 'not-a-wan')
filler('VLAN', 80)
lines.append('  </Dir>')
lines.append('  <Dir Name="WAN">')
wans = [('1_TR069_R_VID_46', '46', '', '', '1'),
        ('2_INTERNET_R_VID_41', '41', 'broadband@isp', 'secret', '2'),
        ('3_VOIP_R_VID_45', '45', 'voip@isp', 'voipsecret', '2')]
for k, (name, vid, user, pw, mode) in enumerate(wans, 1):
    lines.append(f'   <Dir Name="ATM_VC_TBL" Entry="{k - 1}">')
    value('WanName', name, '      ')
    filler(f'WAN{k}A', 60, '      ')
    named_value('vid', vid, f'wan{k}.vid', '      ')
    filler(f'WAN{k}B', 60, '      ')
    named_value('pppUser', user, f'wan{k}.pppUser', '      ')
    named_value('pppPasswd', pw, f'wan{k}.pppPassword', '      ')
    filler(f'WAN{k}C', 60, '      ')
    value('ChannelMode', mode, '      ')
    lines.append('   </Dir>')
lines.append('  </Dir>')
lines.append('  <Dir Name="WLAN">')
named_value('WLAN_WPA_PSK', 'old5gkey', 'wlanPsk5g')
named_value('WSC_PSK', '12345670', 'wlanPsk5g')
named_value('SSID', 'OldFive', 'ssid5g')
filler('WLANCFG', 150)
named_value('WLAN1_SSID', 'OldTwo', 'ssid24g')
named_value('WLAN1_WPA_PSK', 'old24key', 'wlanPsk24g')
named_value('WLAN1_WSC_PSK', '76543210', 'wlanPsk24g')
filler('WLAN1CFG', 150)
for table, ssidField, pskField in (('WLAN_MBSSIB_TBL', 'ssid5g', 'wlanPsk5g'),
                                    ('WLAN1_MBSSIB_TBL', 'ssid24g', 'wlanPsk24g')):
    lines.append(f'   <Dir Name="{table}">')
    for entry in range(4):
        lines.append(f'      <Dir Name="{entry}">')
        filler(f'E{entry}', 40, '\t\t\t')
        if entry == 0:
            named_value('wscPsk', 'oldwsc', pskField, '\t\t\t')
            named_value('ssid', f'Old-{table}', ssidField, '\t\t\t')
            filler(f'E{entry}M', 20, '\t\t\t')
            named_value('wpaPSK', 'oldwpa', pskField, '\t\t\t')
        else:
            value('wscPsk', 'oldwsc', '\t\t\t')
            value('ssid', f'Guest-{entry}', '\t\t\t')
            value('wpaPSK', 'guestwpa', '\t\t\t')
        filler(f'E{entry}Z', 20, '\t\t\t')
        lines.append('      </Dir>')
    lines.append('   </Dir>')
lines.append('  </Dir>')
lines.append('  <Dir Name="GUEST">')
value('SSID', 'GuestNet')
value('vid', '99')
filler('GUEST', 200)
lines.append('  </Dir>')
lines.append('  <Dir Name="MISC">')
filler('MISC', 3000 - len(lines) - 3)
lines.append('  </Dir>')
lines.append('</DeviceSettings>')

with open('realistic.xml', 'wb') as out:
    out.write(''.join(line + '\r\n' for line in lines).encode('utf-8'))
with open('realistic.lines', 'w') as out:
    for index, key, field in named:
        out.write(f'{index} {key} {field}\n')
