#!/usr/bin/python3
"""Signs S3 requests with botocore's own Signature Version 4 signer, for the S3 tests.

  sign           reads a JSON list of requests from stdin, writes their Authorization headers
  put ENDPOINT BUCKET KEY=SIZE...
                 stores objects of SIZE bytes in a bucket of a store (botocore's client, with
                 s3rver's keys), for the tests that scan them with the program
  serve PORTFILE a fake S3 store on loopback that checks every request's signature with the
                 same signer (secret "fake-secret" for the key "fake-key") and answers
                 SignatureDoesNotMatch otherwise; it keeps a bucket "docs" with versions.
"""
import http.server
import json
import sys
import urllib.parse

from botocore.auth import S3SigV4Auth
from botocore.awsrequest import AWSRequest
from botocore.credentials import Credentials


def authorization(method, url, headers, body, access, secret, region, amzdate):
    request = AWSRequest(method=method, url=url, data=body.encode() if isinstance(body, str) else body)
    for name, value in headers.items():
        request.headers[name] = value
    request.context["timestamp"] = amzdate
    auth = S3SigV4Auth(Credentials(access, secret), "s3", region)
    auth._modify_request_before_signing(request)
    canonical = auth.canonical_request(request)
    string_to_sign = auth.string_to_sign(request, canonical)
    signature = auth.signature(string_to_sign, request)
    signed = auth.signed_headers(auth.headers_to_sign(request))
    scope = auth.credential_scope(request)
    return "AWS4-HMAC-SHA256 Credential=%s/%s, SignedHeaders=%s, Signature=%s" % (access, scope, signed, signature)


def sign():
    answers = []
    for case in json.load(sys.stdin):
        answers.append(authorization(case["method"], case["url"], case.get("headers", {}), case.get("body", ""),
                                     case["access"], case["secret"], case["region"], case["amzdate"]))
    json.dump(answers, sys.stdout)


VERSIONS = """<?xml version="1.0" encoding="UTF-8"?>
<ListVersionsResult xmlns="http://s3.amazonaws.com/doc/2006-03-01/"><Name>docs</Name><Prefix>%s</Prefix>
<KeyMarker></KeyMarker><VersionIdMarker></VersionIdMarker><MaxKeys>1000</MaxKeys><Delimiter>/</Delimiter>
<IsTruncated>false</IsTruncated>
<Version><Key>a.txt</Key><VersionId>v3</VersionId><IsLatest>true</IsLatest><LastModified>2024-05-01T10:00:00.000Z</LastModified><ETag>"c"</ETag><Size>5</Size><StorageClass>STANDARD</StorageClass></Version>
<Version><Key>a.txt</Key><VersionId>v2</VersionId><IsLatest>false</IsLatest><LastModified>2024-04-01T10:00:00.000Z</LastModified><ETag>"b"</ETag><Size>20</Size><StorageClass>STANDARD</StorageClass></Version>
<Version><Key>a.txt</Key><VersionId>v1</VersionId><IsLatest>false</IsLatest><LastModified>2024-03-01T10:00:00.000Z</LastModified><ETag>"a"</ETag><Size>10</Size><StorageClass>STANDARD</StorageClass></Version>
<DeleteMarker><Key>gone.txt</Key><VersionId>v9</VersionId><IsLatest>true</IsLatest><LastModified>2024-03-01T10:00:00.000Z</LastModified></DeleteMarker>
</ListVersionsResult>"""

LISTING = """<?xml version="1.0" encoding="UTF-8"?>
<ListBucketResult xmlns="http://s3.amazonaws.com/doc/2006-03-01/"><Name>docs</Name><Prefix></Prefix><Marker></Marker>
<MaxKeys>1000</MaxKeys><Delimiter>/</Delimiter><IsTruncated>false</IsTruncated>
<Contents><Key>a.txt</Key><LastModified>2024-05-01T10:00:00.000Z</LastModified><ETag>"c"</ETag><Size>5</Size>
<Owner><ID>owner-id</ID></Owner><StorageClass>STANDARD</StorageClass></Contents></ListBucketResult>"""

BUCKETS = """<?xml version="1.0" encoding="UTF-8"?>
<ListAllMyBucketsResult><Owner><ID>owner-id</ID></Owner><Buckets>
<Bucket><Name>docs</Name><CreationDate>2024-01-01T00:00:00.000Z</CreationDate></Bucket></Buckets></ListAllMyBucketsResult>"""


class FakeStore(http.server.BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def answer(self, status, text):
        body = text.encode()
        self.send_response(status)
        self.send_header("Content-Type", "application/xml")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def signature_matches(self):
        given = self.headers.get("Authorization", "")
        if not given.startswith("AWS4-HMAC-SHA256 Credential=fake-key/"):
            return False
        region = given.split("Credential=")[1].split("/")[2]
        signed = given.split("SignedHeaders=")[1].split(",")[0].split(";")
        headers = {name: self.headers.get(name, "") for name in signed if name not in ("x-amz-content-sha256",)}
        length = int(self.headers.get("Content-Length", "0") or 0)
        body = self.rfile.read(length) if length else b""
        url = "http://%s%s" % (self.headers["Host"], self.path)
        expected = authorization(self.command, url, headers, body, "fake-key", "fake-secret", region,
                                 self.headers.get("x-amz-date", ""))
        return expected == given

    def do_GET(self):
        if not self.signature_matches():
            return self.answer(403, "<Error><Code>SignatureDoesNotMatch</Code><Message>The request signature we "
                                    "calculated does not match the signature you provided.</Message></Error>")
        parsed = urllib.parse.urlparse(self.path)
        query = urllib.parse.parse_qs(parsed.query, keep_blank_values=True)
        if parsed.path == "/":
            return self.answer(200, BUCKETS)
        if "location" in query:
            return self.answer(200, "<LocationConstraint>eu-west-3</LocationConstraint>")
        if "versions" in query:
            return self.answer(200, VERSIONS % query.get("prefix", [""])[0])
        return self.answer(200, LISTING)


def serve(port_file):
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), FakeStore)
    with open(port_file + ".tmp", "w") as f:
        f.write(str(server.server_address[1]))
    import os
    os.rename(port_file + ".tmp", port_file)
    server.serve_forever()


def put(endpoint, bucket, objects):
    import botocore.config
    import botocore.session
    client = botocore.session.get_session().create_client(
        "s3", region_name="us-east-1", endpoint_url=endpoint, aws_access_key_id="S3RVER",
        aws_secret_access_key="S3RVER", config=botocore.config.Config(s3={"addressing_style": "path"}))
    for item in objects:
        key, size = item.rsplit("=", 1)
        client.put_object(Bucket=bucket, Key=key, Body=b"s" * int(size))


if __name__ == "__main__":
    if sys.argv[1] == "sign":
        sign()
    elif sys.argv[1] == "put":
        put(sys.argv[2], sys.argv[3], sys.argv[4:])
    else:
        serve(sys.argv[2])
