#!/usr/bin/python3
"""velkaris-server behind a real TLS reverse proxy: Debian's nginx.

Makes a test CA and a leaf certificate for 127.0.0.1 (an IP subjectAltName)
with openssl, starts `velkaris-server serve --trust-proxy 127.0.0.1` on a
scratch SQLite database and a free port, and nginx in front of it on
another (its own config and prefix in the scratch folder, `daemon off`,
X-Forwarded-For set as an operator's config sets it).  Then, over HTTPS
with the test CA, from a client bound to 127.0.0.5:
  - a client that does not trust the test CA is refused the connection;
  - the page comes through, and an upload goes through and is verified;
  - the server logs those requests with the forwarded client address
    127.0.0.5, also when the client sends an X-Forwarded-For of its own (the
    rightmost address, which nginx appends, is the one taken);
and a direct request to the server, from 127.0.0.3 that is not trusted,
carrying a forged X-Forwarded-For, is logged with 127.0.0.3.

Exit status: 0 passed, 1 failed, 77 (skipped) when nginx or openssl is
missing.
"""
import argparse
import http.client
import json
import os
import pwd
import shutil
import socket
import ssl
import subprocess
import sys
import tempfile
import time

TRUSTED = '127.0.0.1'      # where nginx connects to the server from
PROXIED = '127.0.0.5'      # the client that goes through nginx
DIRECT = '127.0.0.3'       # a client that goes to the server directly
FORGED = '203.0.113.9'     # an address a client claims for itself
TOKEN = 'tls-proxy-test-token'


def find(program, folders=('/usr/sbin', '/usr/bin', '/sbin', '/bin')):
    found = shutil.which(program)
    if found:
        return found
    for folder in folders:
        if os.access(os.path.join(folder, program), os.X_OK):
            return os.path.join(folder, program)
    return None


def free_port():
    with socket.socket() as s:
        s.bind(('127.0.0.1', 0))
        return s.getsockname()[1]


def wait_for(what, test, seconds=20):
    end = time.time() + seconds
    while True:
        value = test()
        if value:
            return value
        if time.time() > end:
            raise AssertionError('timed out waiting for ' + what)
        time.sleep(0.05)


def make_certificates(openssl, folder):
    """A test CA and a leaf for 127.0.0.1 signed by it (EC keys: quick)."""
    def run(*args):
        subprocess.run([openssl, *args], check=True, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    key = ['-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:prime256v1', '-nodes']
    ca, leaf = os.path.join(folder, 'ca'), os.path.join(folder, 'leaf')
    run('req', '-x509', *key, '-subj', '/CN=Velkaris test CA', '-days', '2', '-keyout', ca + '.key',
        '-out', ca + '.pem', '-addext', 'basicConstraints=critical,CA:TRUE',
        '-addext', 'keyUsage=critical,keyCertSign,cRLSign')
    run('req', *key, '-subj', '/CN=velkaris test server', '-keyout', leaf + '.key', '-out', leaf + '.csr')
    with open(leaf + '.ext', 'w') as f:
        f.write('subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\n'
                'keyUsage=critical,digitalSignature\nextendedKeyUsage=serverAuth\n')
    run('x509', '-req', '-in', leaf + '.csr', '-CA', ca + '.pem', '-CAkey', ca + '.key', '-CAcreateserial',
        '-days', '2', '-extfile', leaf + '.ext', '-out', leaf + '.pem')
    return ca + '.pem', leaf + '.pem', leaf + '.key'


NGINX_CONF = """\
{user}
daemon off;
master_process on;
worker_processes 1;
error_log stderr;
pid {prefix}/nginx.pid;
events {{ worker_connections 64; }}
http {{
    access_log off;
    client_body_temp_path {prefix}/body;
    proxy_temp_path {prefix}/proxy;
    fastcgi_temp_path {prefix}/fastcgi;
    uwsgi_temp_path {prefix}/uwsgi;
    scgi_temp_path {prefix}/scgi;
    server {{
        listen 127.0.0.1:{port} ssl;
        ssl_certificate {cert};
        ssl_certificate_key {key};
        client_max_body_size 2m;
        location / {{
            proxy_pass http://127.0.0.1:{upstream};
            proxy_set_header Host $host;
            proxy_set_header X-Forwarded-For $proxy_add_x_forwarded_for;
            proxy_set_header X-Forwarded-Proto $scheme;
        }}
    }}
}}
"""


def start_nginx(nginx, folder, cert, key, upstream):
    """nginx on a free port in front of the server; (process, port)."""
    # Run as root, nginx's workers would become nobody, who cannot use the
    # scratch folder; they stay the user the test runs as.
    user = 'user {};'.format(pwd.getpwuid(0).pw_name) if os.geteuid() == 0 else ''
    for _ in range(5):
        port = free_port()
        conf = os.path.join(folder, 'nginx.conf')
        with open(conf, 'w') as f:
            f.write(NGINX_CONF.format(user=user, prefix=folder, port=port, cert=cert, key=key, upstream=upstream))
        log = open(os.path.join(folder, 'nginx.log'), 'wb')
        proc = subprocess.Popen([nginx, '-c', conf, '-p', folder], stdout=log, stderr=subprocess.STDOUT)
        end = time.time() + 10
        while time.time() < end and proc.poll() is None:
            try:
                socket.create_connection(('127.0.0.1', port), timeout=1).close()
                return proc, port
            except OSError:
                time.sleep(0.05)
        proc.kill()
        proc.wait()
        with open(os.path.join(folder, 'nginx.log'), 'rb') as f:
            text = f.read().decode(errors='replace')
        if 'Address already in use' not in text:
            raise AssertionError('nginx did not start:\n' + text)
    raise AssertionError('nginx found no free port')


def request(connection, method, path, body=None, headers=None):
    connection.request(method, path, body=body, headers=headers or {})
    response = connection.getresponse()
    return response.status, response.read()


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument('--server', required=True, help='velkaris-server')
    parser.add_argument('--data', required=True, help='the game run tree')
    parser.add_argument('--site', required=True, help='the site to serve (server/site)')
    parser.add_argument('--replays', required=True,
                        help='a folder of replays the game verifies (the first is uploaded)')
    args = parser.parse_args()

    nginx, openssl = find('nginx'), find('openssl')
    if not nginx or not openssl:
        print('SKIPPED: needs nginx and openssl (apt-get install nginx openssl): '
              'nginx {}, openssl {}'.format(nginx or 'missing', openssl or 'missing'))
        return 77

    scratch = tempfile.mkdtemp(prefix='velkaris-tls-proxy-')
    server = proxy = None
    server_log_path = os.path.join(scratch, 'server.log')
    try:
        ca, cert, key = make_certificates(openssl, scratch)

        with open(server_log_path, 'wb') as server_log:
            server = subprocess.Popen(
                [args.server, 'serve', '--db', 'sqlite:' + os.path.join(scratch, 'scores.db'),
                 '--listen', '127.0.0.1:0', '--site', args.site, '--data', args.data, '--trust-proxy', TRUSTED],
                stdout=server_log, stderr=subprocess.STDOUT)

        def log_lines():
            with open(server_log_path, 'rb') as f:
                lines = []
                for raw in f.read().decode(errors='replace').splitlines():
                    try:
                        lines.append(json.loads(raw))
                    except ValueError:
                        pass
                return lines

        def server_log_text():
            with open(server_log_path, 'rb') as f:
                return f.read().decode(errors='replace')

        def listening():
            if server.poll() is not None:
                raise AssertionError('velkaris-server exited with status {} (does it take --trust-proxy?):\n{}'
                                     .format(server.returncode, server_log_text()))
            return next((l['port'] for l in log_lines() if l.get('event') == 'listening'), None)
        upstream = wait_for('the server to listen', listening, 30)
        proxy, port = start_nginx(nginx, scratch, cert, key, upstream)

        # TLS is checked: without the test CA the connection is refused.
        untrusting = http.client.HTTPSConnection('127.0.0.1', port, timeout=10,
                                                 context=ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT))
        try:
            request(untrusting, 'GET', '/')
            raise AssertionError('a client without the test CA was served')
        except ssl.SSLCertVerificationError:
            pass
        finally:
            untrusting.close()

        context = ssl.create_default_context(cafile=ca)
        tls = http.client.HTTPSConnection('127.0.0.1', port, timeout=10, context=context,
                                          source_address=(PROXIED, 0))
        status, page = request(tls, 'GET', '/')
        assert status == 200 and b'<html' in page, 'GET / through nginx: {} {!r}'.format(status, page[:200])

        names = sorted(n for n in os.listdir(args.replays) if n.endswith('.rpl'))
        assert names, 'no replays in ' + args.replays
        with open(os.path.join(args.replays, names[0]), 'rb') as f:
            replay = f.read()
        status, body = request(tls, 'POST', '/api/replays', replay,
                               {'X-Velkaris-Token': TOKEN, 'X-Forwarded-For': FORGED,
                                'Content-Type': 'application/octet-stream'})
        assert status == 202, 'upload through nginx: {} {!r}'.format(status, body)
        upload = json.loads(body)['id']

        def verdict():
            status, body = request(tls, 'GET', '/api/replays/{}'.format(upload))
            assert status == 200, 'GET /api/replays/{}: {} {!r}'.format(upload, status, body)
            state = json.loads(body)['status']
            return state if state != 'queued' else None
        state = wait_for('the verdict on the upload', verdict, 30)
        assert state == 'verified', 'the upload through nginx is {}, not verified'.format(state)
        tls.close()

        # A client that goes to the server itself, from an address it does
        # not trust, claiming to be someone else.
        direct = http.client.HTTPConnection('127.0.0.1', upstream, timeout=10, source_address=(DIRECT, 0))
        status, _ = request(direct, 'GET', '/api/tables/classic/hard', headers={'X-Forwarded-For': FORGED})
        assert status == 200, 'direct GET /api/tables/classic/hard: {}'.format(status)
        direct.close()

        # Every request is logged with its client address.
        def logged(method, path):
            return [l for l in log_lines() if l.get('event') == 'request' and l.get('method') == method
                    and l.get('path') == path]
        wait_for('the direct request in the log', lambda: logged('GET', '/api/tables/classic/hard'), 5)
        cases = [('GET', '/', PROXIED), ('POST', '/api/replays', PROXIED),
                 ('GET', '/api/replays/{}'.format(upload), PROXIED), ('GET', '/api/tables/classic/hard', DIRECT)]
        for method, path, client in cases:
            lines = logged(method, path)
            assert lines, 'no log line for {} {}:\n{}'.format(method, path, server_log_text())
            seen = sorted({l.get('client') for l in lines}, key=str)
            assert seen == [client], '{} {} logged with client {}, not {}'.format(method, path, seen, client)
        print('passed: the page, an upload (verified) and its status over HTTPS through nginx, logged from {}; '
              'a direct request from {} with a forged X-Forwarded-For logged as {}'.format(PROXIED, DIRECT, DIRECT))
        return 0
    except AssertionError as e:
        print('FAILED: {}'.format(e))
        return 1
    finally:
        for proc in (proxy, server):
            if proc and proc.poll() is None:
                proc.terminate()
                try:
                    proc.wait(10)
                except subprocess.TimeoutExpired:
                    proc.kill()
                    proc.wait()
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == '__main__':
    sys.exit(main())
