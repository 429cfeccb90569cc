#!/bin/sh
# Makes the test certificates of the certificate layer's tests: a test CA and
# leaf certificates it issued (RSA-2048, SHA-256, valid for 20 years), plus a
# self-signed one. Run from this folder; the outputs are committed.
set -e
days=7300
subj() { printf '/O=Keyward Test/CN=%s' "$1"; }

openssl req -x509 -newkey rsa:2048 -nodes -sha256 -days $days -keyout ca.key -out ca.pem \
    -subj "$(subj 'Keyward Test CA')" -addext basicConstraints=critical,CA:TRUE \
    -addext keyUsage=critical,keyCertSign,cRLSign

leaf() {  # name, common name, subjectAltName or "none", serial
    openssl req -newkey rsa:2048 -nodes -sha256 -keyout "$1.key" -out "$1.csr" -subj "$(subj "$2")"
    if [ "$3" = none ]; then ext=""; else printf 'subjectAltName=%s\n' "$3" > "$1.ext"; ext="-extfile $1.ext"; fi
    openssl x509 -req -in "$1.csr" -CA ca.pem -CAkey ca.key -set_serial "$4" -sha256 -days $days \
        -out "$1.pem" $ext
    rm -f "$1.csr" "$1.ext"
}
leaf server vault.example.test 'DNS:vault.example.test,DNS:alt.example.test,IP:10.1.2.3' 1001
leaf wildcard 'ignored.example.test' 'DNS:*.pool.example.test' 1002
leaf cnonly vault-cn.example.test none 1003
leaf cnip 192.168.7.9 none 1004
leaf dnsip 'dnsip.example.test' 'DNS:10.9.9.9' 1005
# Same issuer and serial as server.pem, different content.
leaf twin twin.example.test 'DNS:twin.example.test' 1001

openssl req -x509 -newkey rsa:2048 -nodes -sha256 -days $days -keyout selfsigned.key -out selfsigned.pem \
    -subj "$(subj 'Self Signed Test')"
rm -f ca.srl
