//! quinn on both ends of the figures bench_quic compares ours with. One process is one end:
//!
//!   quinn-bench-peer server CERT_PEM KEY_PEM
//!     listens on 127.0.0.1, prints its port, and answers each request stream: "s" and a
//!     length get that many bytes on the stream, "d" gets datagrams until the client goes.
//!   quinn-bench-peer client CERT_PEM PORT stream BYTES
//!   quinn-bench-peer client CERT_PEM PORT datagrams COUNT
//!     takes them, trusting exactly the certificate given, and prints
//!     "seconds=S bytes=B datagrams=D" for the transfer alone (the handshake not counted).
//!
//! Both ends run the settings bench_quic gives its own: BBR, the same flow-control windows,
//! a datagram a frame's burst of 16 at a time, 1200 bytes each.

use std::net::{Ipv4Addr, SocketAddr};
use std::sync::Arc;
use std::time::{Duration, Instant, SystemTime};

use bytes::Bytes;

const STREAM_WINDOW: u32 = 4_000_000;
const CONNECTION_WINDOW: u32 = 4 * STREAM_WINDOW;
const WRITE_CHUNK: usize = 4 << 20;
const READ_CHUNK: usize = 1 << 20;
const DATAGRAM_SIZE: usize = 1200;
const DATAGRAMS_PER_BURST: usize = 16;
const ALPN: &[u8] = b"tavren-bench";

type Failure = Box<dyn std::error::Error + Send + Sync>;

fn transport() -> Arc<quinn::TransportConfig> {
    let mut transport = quinn::TransportConfig::default();
    transport
        .stream_receive_window(STREAM_WINDOW.into())
        .receive_window(CONNECTION_WINDOW.into())
        .send_window(u64::from(CONNECTION_WINDOW))
        .datagram_receive_buffer_size(Some(4 << 20))
        .datagram_send_buffer_size(1 << 20)
        .max_idle_timeout(Some(Duration::from_secs(10).try_into().unwrap()))
        .congestion_controller_factory(Arc::new(quinn::congestion::BbrConfig::default()));
    Arc::new(transport)
}

fn read_certificate(path: &str) -> Result<rustls::Certificate, Failure> {
    let mut reader = std::io::BufReader::new(std::fs::File::open(path)?);
    let der = rustls_pemfile::certs(&mut reader)?
        .into_iter()
        .next()
        .ok_or("no certificate in the file")?;
    Ok(rustls::Certificate(der))
}

fn read_key(path: &str) -> Result<rustls::PrivateKey, Failure> {
    let mut reader = std::io::BufReader::new(std::fs::File::open(path)?);
    while let Some(item) = rustls_pemfile::read_one(&mut reader)? {
        match item {
            rustls_pemfile::Item::PKCS8Key(der)
            | rustls_pemfile::Item::ECKey(der)
            | rustls_pemfile::Item::RSAKey(der) => return Ok(rustls::PrivateKey(der)),
            _ => {}
        }
    }
    Err("no private key in the file".into())
}

// Trusts exactly one certificate, as the kit's client pins its peer's.
struct Pinned(rustls::Certificate);

impl rustls::client::ServerCertVerifier for Pinned {
    fn verify_server_cert(
        &self,
        end_entity: &rustls::Certificate,
        _intermediates: &[rustls::Certificate],
        _server_name: &rustls::ServerName,
        _scts: &mut dyn Iterator<Item = &[u8]>,
        _ocsp_response: &[u8],
        _now: SystemTime,
    ) -> Result<rustls::client::ServerCertVerified, rustls::Error> {
        if end_entity == &self.0 {
            Ok(rustls::client::ServerCertVerified::assertion())
        } else {
            Err(rustls::Error::General("not the pinned certificate".into()))
        }
    }
}

async fn serve(cert: &str, key: &str) -> Result<(), Failure> {
    let mut crypto = rustls::ServerConfig::builder()
        .with_safe_defaults()
        .with_no_client_auth()
        .with_single_cert(vec![read_certificate(cert)?], read_key(key)?)?;
    crypto.alpn_protocols = vec![ALPN.to_vec()];
    let mut config = quinn::ServerConfig::with_crypto(Arc::new(crypto));
    config.transport_config(transport());
    let endpoint =
        quinn::Endpoint::server(config, SocketAddr::from((Ipv4Addr::LOCALHOST, 0)))?;
    println!("{}", endpoint.local_addr()?.port());
    while let Some(connecting) = endpoint.accept().await {
        tokio::spawn(async move {
            if let Ok(connection) = connecting.await {
                let _ = answer(connection).await;
            }
        });
    }
    Ok(())
}

async fn answer(connection: quinn::Connection) -> Result<(), Failure> {
    let (mut send, mut recv) = connection.accept_bi().await?;
    let mut request = [0u8; 9];
    recv.read_exact(&mut request).await?;
    let count = u64::from_le_bytes(request[1..].try_into().unwrap());
    match request[0] {
        b's' => {
            let chunk = Bytes::from(vec![0x5a; WRITE_CHUNK]);
            let mut left = count;
            while left > 0 {
                let size = left.min(WRITE_CHUNK as u64) as usize;
                send.write_chunk(chunk.slice(..size)).await?;
                left -= size as u64;
            }
            send.finish().await?;
        }
        b'd' => {
            let datagram = Bytes::from(vec![0xa5; DATAGRAM_SIZE]);
            loop {
                let size = connection.max_datagram_size().ok_or("no datagrams")?;
                for _ in 0..DATAGRAMS_PER_BURST {
                    connection.send_datagram(datagram.slice(..DATAGRAM_SIZE.min(size)))?;
                }
                // Lets acknowledgements in between, as a real sender's loop would.
                tokio::task::yield_now().await;
            }
        }
        _ => return Err("unknown request".into()),
    }
    Ok(())
}

async fn take(cert: &str, port: u16, what: &str, count: u64) -> Result<(), Failure> {
    let mut crypto = rustls::ClientConfig::builder()
        .with_safe_defaults()
        .with_custom_certificate_verifier(Arc::new(Pinned(read_certificate(cert)?)))
        .with_no_client_auth();
    crypto.alpn_protocols = vec![ALPN.to_vec()];
    let mut config = quinn::ClientConfig::new(Arc::new(crypto));
    config.transport_config(transport());
    let mut endpoint = quinn::Endpoint::client(SocketAddr::from((Ipv4Addr::LOCALHOST, 0)))?;
    endpoint.set_default_client_config(config);
    let connection = endpoint
        .connect(SocketAddr::from((Ipv4Addr::LOCALHOST, port)), "localhost")?
        .await?;
    let (mut send, mut recv) = connection.open_bi().await?;
    let mut request = vec![if what == "stream" { b's' } else { b'd' }];
    request.extend_from_slice(&count.to_le_bytes());
    let start = Instant::now();
    send.write_all(&request).await?;
    let mut bytes = 0u64;
    let mut datagrams = 0u64;
    if what == "stream" {
        let mut buffer = vec![0u8; READ_CHUNK];
        while bytes < count {
            let size = (count - bytes).min(READ_CHUNK as u64) as usize;
            recv.read_exact(&mut buffer[..size]).await?;
            bytes += size as u64;
        }
    } else {
        while datagrams < count {
            bytes += connection.read_datagram().await?.len() as u64;
            datagrams += 1;
        }
    }
    let seconds = start.elapsed().as_secs_f64();
    connection.close(0u32.into(), b"done");
    endpoint.wait_idle().await;
    println!("seconds={seconds} bytes={bytes} datagrams={datagrams}");
    Ok(())
}

fn main() {
    let args: Vec<String> = std::env::args().collect();
    let runtime = tokio::runtime::Builder::new_current_thread().enable_all().build().unwrap();
    let outcome = match args.get(1).map(String::as_str) {
        Some("server") if args.len() == 4 => runtime.block_on(serve(&args[2], &args[3])),
        Some("client") if args.len() == 6 => match (args[3].parse(), args[5].parse()) {
            (Ok(port), Ok(count)) if args[4] == "stream" || args[4] == "datagrams" => {
                runtime.block_on(take(&args[2], port, &args[4], count))
            }
            _ => Err("bad port, kind or count".into()),
        },
        _ => Err("usage: server CERT KEY | client CERT PORT stream|datagrams COUNT".into()),
    };
    if let Err(failure) = outcome {
        eprintln!("quinn-bench-peer: {failure}");
        std::process::exit(1);
    }
}
